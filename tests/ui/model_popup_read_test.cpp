// Reading a bullet model from a file: what is refused before any worker starts.
#include "ui/model_popup_read.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace vesk::ui {
namespace {

// A pipe would keep the worker waiting for a writer that never comes: it is refused at once, like a folder.
TEST(ModelReadTest, APipeIsRefusedBeforeTheReadStarts) {
    test::TempDir dir;
    const std::filesystem::path fifo = dir.path() / "label.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ModelRead read;
    read.messages = {"earlier"};
    model_popup::begin_read(read, fifo, {});
    EXPECT_FALSE(read.pending.has_value());
    EXPECT_EQ(read.status, fmt::format("Couldn't read {}: not a regular file", fifo.string()));
    EXPECT_TRUE(read.messages.empty());
}

}  // namespace
}  // namespace vesk::ui
