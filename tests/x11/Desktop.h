#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/GioWorkspace.h"
#include "platform/linux/GtkPasteboard.h"
#include "platform/linux/GtkRuntime.h"
#include "platform/linux/PixbufPictures.h"
#include "platform/linux/PosixFiles.h"
#include "platform/linux/PosixProcessInfo.h"
#include "platform/linux/PosixProcesses.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/linux/WorkerPool.h"
#include "support/FakePlatform.h"

namespace linux_impl = platform::linux_impl;

// The real process, file, clipboard, clock and workspace services, with a
// home folder of the test's choosing; the services these tests do not use
// are the fakes.
class HomeProcessInfo : public platform::ProcessInfo {
public:
  // The process's environment, with the test's home given as $HOME and
  // the XDG folders left to their places in it.
  std::map<std::string, std::string> environment() override {
    auto env = real.environment();
    env["HOME"] = home;
    env.erase("XDG_DATA_HOME");
    env.erase("XDG_CONFIG_HOME");
    return env;
  }
  std::string homeDirectory() override { return home; }
  std::optional<std::string> downloadsDirectory() override {
    return real.downloadsDirectory();
  }

  linux_impl::PosixProcessInfo real;
  std::string home;
};

struct RealPlatform {
  explicit RealPlatform(const std::string &home) { processInfo.home = home; }

  FakePlatform fakes;
  linux_impl::GtkRuntime gtk;
  linux_impl::GLibMainQueue mainQueue;
  linux_impl::WorkerPool workers{2};
  linux_impl::PosixProcesses processes;
  linux_impl::PosixFiles files;
  HomeProcessInfo processInfo;
  linux_impl::GtkPasteboard pasteboard{gtk, 0.5};
  linux_impl::PixbufPictures pictures;
  linux_impl::SystemWallClock wallClock;
  linux_impl::GioWorkspace workspace{fakes.log};
  platform::Platform platform = fakes.withSwaps({.mainQueue = &mainQueue,
                                                 .background = &workers,
                                                 .processes = &processes,
                                                 .files = &files,
                                                 .processInfo = &processInfo,
                                                 .workspace = &workspace,
                                                 .pasteboard = &pasteboard,
                                                 .pictures = &pictures,
                                                 .wallClock = &wallClock});
};

// A private folder, removed with everything in it.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  std::string path;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &bytes);

// Runs the default main context until `done()` or the time limit.
bool spinUntil(const std::function<bool()> &done, double seconds = 10);

// Runs a program to its end while the main loop keeps running (so that
// this process can serve its own clipboard); its standard output, or
// nothing when it failed or ran over the limit.
std::optional<std::string> runProgram(const std::vector<std::string> &argv,
                                      double seconds = 10);

// Another application owning the clipboard (see clipboard-owner.cpp).
class ClipboardOwner {
public:
  // TARGET=FILE pairs, optionally led by "--hang" or "--silent".
  explicit ClipboardOwner(const std::vector<std::string> &arguments);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner &) = delete;
  ClipboardOwner &operator=(const ClipboardOwner &) = delete;
  bool ready() const { return ready_; }

private:
  void *process_ = nullptr;
  bool ready_ = false;
};

// Leaves the clipboard without an owner.
void emptyClipboard();

// A small picture in the given gdk-pixbuf format ("png", "jpeg", "tiff").
// `picture` (PNG or baseline JPEG) with its header announcing another size;
// the pixel data behind it is unchanged.
std::string withAnnouncedSize(std::string picture, std::uint32_t width,
                              std::uint32_t height);
std::string pictureBytes(const std::string &format, int width, int height);
// The size of a picture, when it decodes.
std::optional<std::pair<int, int>> pictureSize(const std::string &bytes);

// Waits until another client holds the pointer and keyboard grabs, as an
// interactive region grabber does while it waits for a drag.
bool waitForInputGrab(double seconds = 10);
