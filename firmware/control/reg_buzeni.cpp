#include "control/regulators.hpp"

void Reg_buzeni() {}
