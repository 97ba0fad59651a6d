#include <gtest/gtest.h>

#include "standin/testing/standin_process.h"
