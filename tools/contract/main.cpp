// zeridori-contract: prints the contract of Zeridori (revadivo/contract.h) as
// the workflow reads it. After changing the contract:
//   build/bin/zeridori-contract > workflow/contract.json

#include "contract.h"

#include <iostream>

int main() {
    std::cout << revadivo::contrat::describeContract();
    return 0;
}
