// vorn-scriptguard-place: where script code raised an exception or was
// stopped, and how the reports say it: the function's declaration, the file
// by its path from the main script's folder and the line, each kept within
// a line of the log by losing its middle, never its ends.
#include "cross/vorn-scriptguard-state.h"
#include "vorn/vorn-logger.h"

#include <stdio.h>
#include <string.h>

// The engine's function that initialises a global variable has no name.
bool GuardPlace_IsGlobalInitialiser(const asIScriptFunction* function)
{
    return function != nullptr && function->GetName()[0] == '\0';
}

// A section by its path from the main script's folder.
static const char* scriptPath(const vorn_ScriptGuard* guard, const char* section)
{
    if (section == nullptr)
        return "";
    size_t length = Zstr_Length(&guard->folder);
    return length > 0 && strncmp(section, Zstr_Chars(&guard->folder), length) == 0 ? section + length
                                                                                   : section;
}

// Keeps a text's start and end within size - 1 characters: a path keeps its
// file name, a line its end. The copy may be made in place.
void GuardPlace_KeepEnds(char* to, size_t size, const char* text, size_t length)
{
    size_t max = size - 1;
    if (length <= max || max < 5)
    {
        memmove(to, text, length < max ? length : max);
        to[length < max ? length : max] = '\0';
        return;
    }
    size_t head = (max - 3) / 2, tail = max - 3 - head;
    memmove(to, text, head);
    memmove(to + head + 3, text + length - tail, tail);
    memcpy(to + head, "...", 3);
    to[max] = '\0';
}

// A name in quotes, whose end quote no length cuts off.
void GuardPlace_QuoteName(char* to, size_t size, const char* name, size_t length)
{
    to[0] = '\'';
    GuardPlace_KeepEnds(to + 1, size - 2, name, length);
    strcat(to, "'");
}

void GuardPlace_SetFile(const vorn_ScriptGuard* guard, ScriptPlace* place, const char* section)
{
    const char* path = scriptPath(guard, section);
    GuardPlace_KeepEnds(place->file, sizeof(place->file), path, strlen(path));
}

// The place of the script code at a level of the context's call stack, or
// the nearest script function's above it: the engine's generated functions
// (a class's factory, an array's) have no file or line of their own.
void GuardPlace_Read(const vorn_ScriptGuard* guard, asIScriptContext* context, asUINT level,
                      ScriptPlace* place)
{
    const char* section = nullptr;
    int line = 0;
    asIScriptFunction* function = nullptr;
    for (asUINT i = level; i < context->GetCallstackSize() && (line <= 0 || section == nullptr); i++)
    {
        function = context->GetFunction(i);
        line = function != nullptr ? context->GetLineNumber(i, nullptr, &section) : 0;
    }
    place->key = {context, function, line};
    if (GuardPlace_IsGlobalInitialiser(function))
    {
        snprintf(place->name, sizeof(place->name), "a global variable's initialiser");
    }
    else
    {
        const char* declaration = function != nullptr ? function->GetDeclaration(true, false, true) : "";
        GuardPlace_QuoteName(place->name, sizeof(place->name), declaration, strlen(declaration));
    }
    GuardPlace_SetFile(guard, place, section);
}

// "in 'void f()' at lib/map.cpp:12", whole within a line of the log: a long
// name, then a long path, loses its middle.
void GuardPlace_Log(const char* before, const ScriptPlace* place)
{
    char name[NameChars], file[NameChars], line[3 * NameChars];
    snprintf(name, sizeof(name), "%s", place->name);
    snprintf(file, sizeof(file), "%s", place->file);
    size_t fixed = snprintf(line, sizeof(line), "%s at :%d\n", before, place->key.line);
    GuardPlace_KeepEnds(file, LogLineChars - fixed > 40 ? LogLineChars - fixed - 40 + 1 : 1, file, strlen(file));
    GuardPlace_KeepEnds(name, LogLineChars - fixed - strlen(file) + 1, name, strlen(name));
    snprintf(line, sizeof(line), "%s%s at %s:%d\n", before, name, file, place->key.line);
    Log_Error(line);
}
