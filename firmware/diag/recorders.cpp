/*
 * Defines the three recorder entry points with empty bodies that return immediately.
 */
#include "diag/recorders.hpp"

void Zaznam_buzeni() {}
void Zaznam_kotvy() {}
void Zaznam_odbuzovani() {}
