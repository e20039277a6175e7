// A small project that gives every source check something to find, for the
// tests that scan it with the built plotwick.
#pragma once

#include <string>

#include "support/test_support.hpp"

namespace audit_test {

inline void write_sample_project(const std::string& root) {
  // Both sumItems functions get this same eleven-line body, which gives the copy-paste check one
  // duplicate group to find.
  const std::string body =
      "  const items = [];\n"
      "  for (const x of input) {\n"
      "    if (x.ok) {\n"
      "      items.push(x.value * 2);\n"
      "    } else {\n"
      "      items.push(0);\n"
      "    }\n"
      "  }\n"
      "  const total = items.reduce((a, b) => a + b, 0);\n"
      "  console.log(total);\n"
      "  return total;\n";
  mvtest::write_file(root + "/src/util.ts", "export function sumItems(input) {\n" + body +
                                                "}\n\n// TODO: share with report.ts\n");
  mvtest::write_file(
      root + "/src/report.ts",
      "import { x } from './util';\n\nexport function sumItems(input) {\n" + body + "}\n");
  // The command test expects one route-database row and one missing-error-handling row from this
  // project, and this file is what they come from. save_order swallows every exception with a bare
  // pass.
  mvtest::write_file(root + "/src/api/orders.py",
                     "import requests\n\n"
                     "def load_orders(session):\n"
                     "    rows = db.query('select 1')\n"
                     "    r = requests.get('http://x')\n"
                     "    return rows\n\n"
                     "def save_order(o):\n"
                     "    try:\n"
                     "        o.save()\n"
                     "    except Exception:\n"
                     "        pass\n");
  mvtest::write_file(root + "/src/app.py", "# FIXME: configure logging\nprint('hi')\n");
  // A file under a top-level tests/ directory counts as a test rather than a code file, and its
  // name marks orders.py as tested.
  mvtest::write_file(root + "/tests/test_orders.py", "def test_x():\n    assert True\n");
  mvtest::write_file(root + "/README.md", "# Sample\n\nTODO: never read\n");
}

}  // namespace audit_test
