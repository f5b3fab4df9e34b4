// The modem side of the host in one include: the emulated modem
// (host/emulated_modem.h) and the link that couples a modem to a Panel's
// registers (host/modem_link.h).
#pragma once

#include "host/emulated_modem.h"
#include "host/modem_link.h"
