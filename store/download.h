// store/download.h - choice 3 of the product menu: the department's order
// form and price list packed with PKZIP and sent to the caller with DSZ.
#pragma once

void download_lists();
