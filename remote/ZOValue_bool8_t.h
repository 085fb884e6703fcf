#pragma once

#include "remote/ZOScalarValue.h"
