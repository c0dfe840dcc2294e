// Helpers of the script API tests.
#include "declarations.h"

#include <sstream>

std::vector<std::string> DeclarationParameterNames(const std::string& declaration)
{
    std::vector<std::string> names;
    size_t open = declaration.find('(');
    // Takes the text between the first '(' and the last ')': "void f(int a, float b)" gives "int
    // a, float b", and "()" gives no names.
    std::istringstream list(declaration.substr(open + 1, declaration.rfind(')') - open - 1));
    std::string parameter;
    while (std::getline(list, parameter, ','))
    {
        // Each parameter's name is its last word: trailing spaces are skipped and the name starts
        // after the last space before them, so " float b" gives "b"; with no space, start is npos,
        // start + 1 wraps to 0, and the whole parameter is taken.
        size_t end = parameter.find_last_not_of(' ');
        size_t start = parameter.find_last_of(' ', end);
        names.push_back(parameter.substr(start + 1, end - start));
    }
    return names;
}
