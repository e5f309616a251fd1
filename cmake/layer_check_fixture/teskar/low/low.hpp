#pragma once

#include "teskar/high/high.hpp"
