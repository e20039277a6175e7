// The element walk that reads 64 bytes at a time ends every element where
// the byte-by-byte walk ends it, and leaves each fault to it (same message,
// same byte).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "graph/graph.hpp"
#include "graph/splitter.hpp"
#include "support/test_support.hpp"

namespace d = mv::graph::detail;

namespace {

// Where a walk over the file's one value ends, or its error.
std::string walk(const std::string& path, bool by_blocks) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  d::Splitter s(fd, path, 64);
  std::string out;
  try {
    s.skip_ws();
    d::Splitter::StringSpan content;
    if (by_blocks) {
      s.cut_value(2, &content);
    } else {
      s.keep = s.pos;
      s.skip_value(2, &content);
    }
    out = std::to_string(s.here()) + " " + std::to_string(content.begin) + "-" +
          std::to_string(content.end);
  } catch (const mv::graph::GraphError& e) {
    out = e.what();
  }
  ::close(fd);
  return out;
}

}  // namespace

TEST(GraphSplitter, BlockWalkEndsAndFailsAsTheByteWalk) {
  const std::string values[] = {
      R"({"id": "a", "content": "x\"}{", "kind": "file"})",
      R"({"content" : "a\\", "b": [1, {"c": "]"}]} tail)",
      R"({"a": {"content": "inner"}, "content": 3, "content": "late"})",
      R"(["content", "content": "x"])",
      R"({"id": "\\\\\"", "k": ["\\", "}"]},)",
      R"({\"a": 1})",
      R"({\"}": 1}, "x"})",
      R"([\"]", "x"] ")",
      R"({"a": 1 \ })",
      R"({"a": [1, 2}})",
      R"({"a": "never closed)",
      R"({"a": [1, 2)",
      R"({"content": "x)",
      std::string(600, '[') + std::string(600, ']'),
      "{\"a\": " + std::string(60, '[') + std::string(60, ']') + "}",
  };
  mvtest::TempDir dir;
  for (const std::string& v : values) {
    for (int pad : {0, 1, 9, 31, 54, 55, 63, 64, 65, 127}) {
      SCOPED_TRACE(v.substr(0, 60) + " @" + std::to_string(pad));
      const std::string path = dir / "v.json";
      mvtest::write_file(path, std::string(static_cast<std::size_t>(pad), ' ') + v);
      EXPECT_EQ(walk(path, true), walk(path, false));
    }
  }
}
