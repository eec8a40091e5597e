#include "injectivity/paving.h"

PaveResult paveFast(const PavingTask& task, unsigned /*threads*/) { return paveStraightforward(task); }
