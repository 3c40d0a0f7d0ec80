// Step-response recorders started from the console (commands 11, 12, 13).
#pragma once

void Zaznam_buzeni();
void Zaznam_kotvy();
void Zaznam_odbuzovani();
