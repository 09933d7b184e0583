// Render progress on the terminal, and Ctrl-C as the cancel the renderer hears.
#include "host/kelo/terminalprogress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace {

TEST(TerminalProgress, WritesALineForEachTitleAndTenthWithoutATerminal) {
  std::ostringstream stream;
  {
    TerminalProgress progress(stream, false);
    progress.SetTitle("Building tree");
    EXPECT_EQ(progress.Progress(0, 4), 1);
    EXPECT_EQ(progress.Progress(1, 40), 1);
    EXPECT_EQ(progress.Progress(2, 40), 1);
    progress.SetTitle("Rendering image");
    progress.Progress(50, 100);
    progress.Progress(51, 100);
    progress.Progress(100, 100);
    // Out-of-range reports are shown as far as they go, never past the end.
    progress.Progress(250, 100);
    progress.Progress(1, 0);
  }
  EXPECT_EQ(stream.str(), "Building tree\nBuilding tree: 0%\nRendering image\nRendering image: 50%\n"
                          "Rendering image: 100%\n");
}

TEST(TerminalProgress, RedrawsOneLineOnATerminal) {
  std::ostringstream stream;
  TerminalProgress progress(stream, true);
  progress.SetTitle("Rendering image");
  progress.Progress(1, 4);
  progress.Progress(2, 4);
  progress.endLine();
  progress.endLine();
  EXPECT_EQ(stream.str(), "\r\033[KRendering image\r\033[KRendering image: 25%\r\033[KRendering image: 50%\n");
}

TEST(TerminalProgress, CtrlCAsksTheRenderToStop) {
  std::ostringstream stream;
  {
    TerminalProgress progress(stream, false);
    EXPECT_FALSE(progress.cancelled());
    std::raise(SIGINT);
    EXPECT_TRUE(progress.cancelled());
    EXPECT_EQ(progress.Progress(1, 2), 0);
  }
  // A new progress starts uncancelled, and the handler is in place again.
  TerminalProgress next(stream, false);
  EXPECT_EQ(next.Progress(1, 2), 1);
  std::raise(SIGINT);
  EXPECT_TRUE(next.cancelled());
}

} // namespace
