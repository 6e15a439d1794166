// store/comment.h - choice C: the caller's comment for the sysop, appended
// to COMMENT.DAT in the door's current directory.
#pragma once

void leave_comment();
