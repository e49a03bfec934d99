#pragma once
#include <vector>
#include "high/high_part.h"
#include "low/low.h"
  #  include "side/side.h"
