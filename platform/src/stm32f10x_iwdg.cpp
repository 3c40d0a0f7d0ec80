// Independent watchdog driver: the key register's three keys and the two
// protected registers.
#include "stm32f10x_iwdg.h"

void IWDG_ReloadCounter() { IWDG->KR = iwdg_driver::kKeyReload; }
