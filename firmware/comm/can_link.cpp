#include "comm/can_link.hpp"

void Init_CAN() {}
void CAN_vysilani() {}
extern "C" void USB_LP_CAN1_RX0_IRQHandler() {}
