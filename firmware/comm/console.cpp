#include "comm/console.hpp"

void UART_stav() {}
void UART_prikaz(uint32_t& uart_data) { (void)uart_data; }
