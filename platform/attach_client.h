// platform/attach_client.h - the sysop's side of the console socket: the
// connection to a door, its hello, what is sent to it.
#pragma once

#include <string>

#include "platform/attach_wire.h"
#include "platform/screen.h"

int attach_connect(const std::string& socket_path);  // -1: no door answers there
// Reads until the hello has come, at most timeout_ms.
bool attach_await_hello(int fd, AttachReader& r, AttachView& view, ScreenModel& model,
                        int timeout_ms);
bool attach_send(int fd, const std::string& bytes);
