#pragma once

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/AudioEngine.h"
#include "platform/Bundle.h"
#include "platform/Cursors.h"
#include "platform/EventMonitors.h"
#include "platform/Files.h"
#include "platform/HotKeys.h"
#include "platform/Http.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/LoginItem.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/Pictures.h"
#include "platform/ProcessInfo.h"
#include "platform/Processes.h"
#include "platform/Random.h"
#include "platform/ReleaseImages.h"
#include "platform/Screens.h"
#include "platform/Sockets.h"
#include "platform/StatusItem.h"
#include "platform/UserDefaults.h"
#include "platform/WallClock.h"
#include "platform/WebView.h"
#include "platform/Workspace.h"

namespace platform {

// Every system service the application logic may use. Filled by name
// (designated initializers), so the order below is the order to write them in.
struct Platform {
  Application &application;
  MainQueue &mainQueue;
  BackgroundQueue &background;
  Processes &processes;
  Http &http;
  Files &files;
  ProcessInfo &processInfo;
  Bundle &bundle;
  Random &random;
  Alert &alert;
  Log &log;
  Screens &screens;
  UserDefaults &userDefaults;
  PanelFactory &panels;
  EventMonitors &eventMonitors;
  Cursors &cursors;
  Workspace &workspace;
  AudioEngine &audio;
  HotKeys &hotKeys;
  StatusBar &statusBar;
  ReleaseImages &releaseImages;
  Pasteboard &pasteboard;
  Pictures &pictures;
  WallClock &wallClock;
  Keychain &keychain;
  LoginItem &loginItem;
  Sockets &sockets;
};

} // namespace platform
