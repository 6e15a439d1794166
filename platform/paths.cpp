// platform/paths.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/paths.h"
#include <cstdlib>

std::string host_path(std::string_view dos_name) { return {}; }
int dos_error_from_errno(int err, std::string_view host_path_tried) { return {}; }
std::string dos_error_reason(int dos_error) { return {}; }
