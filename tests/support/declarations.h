// Helpers of the script API tests: what a declaration says that the engine
// does not hand back in a form that can be compared with the text.
#pragma once
#include <string>
#include <vector>

// The parameter names of a function declaration, in order.
std::vector<std::string> DeclarationParameterNames(const std::string& declaration);
