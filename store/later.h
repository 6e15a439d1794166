// store/later.h - the product menu's choice 3: the download.
#pragma once

void download_lists();
