// TORV's entry: the main window, the command line, the message loop.
#include <windows.h>
#include <objbase.h>

#include "app/main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HWND main = torv::app::CreateMainWindow(instance, showCommand);
  if (!main) return 0;
  if (commandLine && *commandLine) torv::app::OpenFromCommandLine(main, torv::app::U(commandLine));
  const int code = torv::app::RunMessageLoop(main);
  CoUninitialize();
  return code;
}
