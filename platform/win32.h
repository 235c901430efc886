// The platform interfaces the units call, declared as one header set: include this one.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/localmem.h"
#include "platform/kernel/module.h"
#include "platform/mm/mmsystem.h"
#include "platform/user/shellapi.h"
#include "platform/user/user.h"
#include "platform/wintypes.h"
