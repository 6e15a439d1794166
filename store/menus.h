// store/menus.h - the department and product menus and the four display
// screens.
#pragma once

void department_menu();
void product_menu();
void show_descriptions();
void show_price_list();
void show_how_to_order();
void show_store_help();
