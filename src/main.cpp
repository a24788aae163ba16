// ZORVIK - espace de travail juridique.

#include "src/startup.hpp"

int main() { return zorvik::run_zorvik(); }
