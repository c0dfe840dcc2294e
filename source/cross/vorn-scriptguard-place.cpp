// vorn-scriptguard-place: where script code raised an exception or was
// stopped, and how the reports say it: the function's declaration, the file
// by its path from the main script's folder and the line, each kept within
// a line of the log by losing its middle, never its ends nor half of a
// character, and a text from outside with its control codes escaped; and
// the global variable whose initialiser failed, from the module's globals.
#include "cross/vorn-scriptguard-state.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-util.h"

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

// How many characters a byte of a text is shown as: with escape, a control
// code by its escape, so that a text from outside neither breaks the line
// nor reaches the terminal raw.
static size_t shownLength(char byte, bool escape)
{
    unsigned char code = static_cast<unsigned char>(byte);
    if (!escape || (code >= 0x20 && code != 0x7f))
        return 1;
    return code == '\n' || code == '\r' || code == '\t' ? 2 : 4;
}

// Copies bytes as they are shown; answers the copy's end.
static char* show(char* to, const char* text, size_t length, bool escape)
{
    if (!escape)
    {
        memmove(to, text, length);
        return to + length;
    }
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; i++)
    {
        unsigned char code = static_cast<unsigned char>(text[i]);
        size_t shown = shownLength(text[i], true);
        if (shown > 1)
            *to++ = '\\';
        if (shown == 1)
            *to++ = text[i];
        else if (shown == 2)
            *to++ = code == '\n' ? 'n' : code == '\r' ? 'r' : 't';
        else
        {
            *to++ = 'x';
            *to++ = digits[code >> 4];
            *to++ = digits[code & 15];
        }
    }
    return to;
}

// The bytes of a text's start, or with fromEnd its end, shown in at most
// room characters, no character cut in two.
static size_t fitting(const char* text, size_t length, size_t room, bool fromEnd, bool escape)
{
    size_t bytes = 0;
    for (size_t used = 0; bytes < length; bytes++)
    {
        used += shownLength(text[fromEnd ? length - 1 - bytes : bytes], escape);
        if (used > room)
            break;
    }
    return fromEnd ? length - Utf8_NextStart(text, length, length - bytes) : Utf8_WholeLength(text, bytes);
}

// Keeps a text's start and end within size - 1 characters: a path keeps its
// file name, a line its end.
static void keepEnds(char* to, size_t size, const char* text, size_t length, bool escape)
{
    size_t max = size - 1, whole = fitting(text, length, max, false, escape);
    if (whole == length || max < 5)
    {
        *show(to, text, whole, escape) = '\0';
        return;
    }
    size_t headRoom = (max - 3) / 2;
    size_t head = fitting(text, length, headRoom, false, escape);
    size_t tail = fitting(text + head, length - head, max - 3 - headRoom, true, escape);
    // The end moves first: in place, it lies past where the dots go.
    char* dots = show(to, text, head, escape);
    *show(dots + 3, text + length - tail, tail, escape) = '\0';
    memcpy(dots, "...", 3);
}

// The copy may be made in place.
void GuardPlace_KeepEnds(char* to, size_t size, const char* text, size_t length)
{
    keepEnds(to, size, text, length, false);
}

// A text from outside the script (an exception's message, a file's path)
// with its control codes escaped; never in place, as escapes lengthen it.
void GuardPlace_KeepEndsShown(char* to, size_t size, const char* text, size_t length)
{
    keepEnds(to, size, text, length, true);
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
    GuardPlace_KeepEndsShown(place->file, sizeof(place->file), path, strlen(path));
}

// A lambda's name is '$', the declaration of the function it is written in
// without parameter names, '$' and a number.
static bool isLambda(const asIScriptFunction* function)
{
    const char* name = function->GetName();
    return function->GetFuncType() == asFUNC_SCRIPT && name[0] == '$' && strrchr(name, '$') != name;
}

// The function a lambda is written in, when the call stack holds it, as it
// does while the lambda runs from where it is written.
static const asIScriptFunction* enclosingFunction(asIScriptContext* context, const asIScriptFunction* lambda)
{
    const char* name = lambda->GetName();
    size_t length = strrchr(name, '$') - name - 1;
    for (asUINT i = 0; i < context->GetCallstackSize(); i++)
    {
        const asIScriptFunction* function = context->GetFunction(i);
        const char* declaration = function != nullptr ? function->GetDeclaration(true, false, false) : "";
        if (function != lambda && strlen(declaration) == length &&
            strncmp(declaration, name + 1, length) == 0)
            return function;
    }
    return nullptr;
}

// A function by its declaration in quotes; a lambda, which the engine names
// for itself, as "a lambda in" the function it is written in, or that
// function's declaration from its name when the call stack holds it not.
static void nameFunction(char* to, size_t size, asIScriptContext* context, const asIScriptFunction* function)
{
    static const char lambda[] = "a lambda in ";
    size_t said = 0;
    while (isLambda(function) && said + sizeof(lambda) < size)
    {
        memcpy(to + said, lambda, sizeof(lambda) - 1);
        said += sizeof(lambda) - 1;
        const asIScriptFunction* enclosing = enclosingFunction(context, function);
        if (enclosing == nullptr)
        {
            const char* name = function->GetName();
            GuardPlace_QuoteName(to + said, size - said, name + 1, strrchr(name, '$') - name - 1);
            return;
        }
        function = enclosing;
    }
    const char* declaration = function->GetDeclaration(true, false, true);
    GuardPlace_QuoteName(to + said, size - said, declaration, strlen(declaration));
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
    else if (function != nullptr)
        nameFunction(place->name, sizeof(place->name), context, function);
    else
        GuardPlace_QuoteName(place->name, sizeof(place->name), "", 0);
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
    GuardPlace_KeepEnds(file, LogLineChars - fixed > 40 ? LogLineChars - fixed - 40 + 1 : 1, file,
                        strlen(file));
    GuardPlace_KeepEnds(name, LogLineChars - fixed - strlen(file) + 1, name, strlen(name));
    snprintf(line, sizeof(line), "%s%s at %s:%d\n", before, name, file, place->key.line);
    Log_Error(line);
}

// The next address, from *at on, that the code gives an instruction that
// reads or writes a global variable; null at its end.
static const void* nextGlobalAddress(const asDWORD* code, asUINT length, asUINT* at)
{
    while (code != nullptr && *at < length)
    {
        const asDWORD* instruction = &code[*at];
        asBYTE op = *reinterpret_cast<const asBYTE*>(instruction);
        *at += asBCTypeSize[asBCInfo[op].type];
        switch (op)
        {
        case asBC_PshGPtr:
        case asBC_PshG4:
        case asBC_LdGRdR4:
        case asBC_CpyVtoG4:
        case asBC_CpyGtoV4:
        case asBC_LDG:
        case asBC_PGA:
        case asBC_SetG4:
        {
            // The code keeps a pointer in two words, aligned as a word.
            const void* address = nullptr;
            memcpy(&address, &instruction[1], sizeof(address));
            return address;
        }
        default:
            break;
        }
    }
    return nullptr;
}

static bool isAppProperty(const asIScriptEngine* engine, const void* address)
{
    for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); i++)
    {
        void* property = nullptr;
        engine->GetGlobalPropertyByIndex(i, nullptr, nullptr, nullptr, nullptr, nullptr, &property);
        if (property == address)
            return true;
    }
    return false;
}

static bool isObject(int typeId)
{
    return (typeId & asTYPEID_MASK_OBJECT) != 0 && (typeId & asTYPEID_OBJHANDLE) == 0;
}

// The module's global variable at an address its code refers to, -1 for
// none. A value's or a handle's own address; otherwise the address holds a
// string constant or a global object, which is null until the engine makes
// it: the first of those not made yet.
static int globalAt(asIScriptModule* module, const void* address)
{
    int unmade = -1;
    for (asUINT i = 0; i < module->GetGlobalVarCount(); i++)
    {
        int typeId = 0;
        module->GetGlobalVar(i, nullptr, nullptr, &typeId);
        void* own = module->GetAddressOfGlobalVar(i);
        if (!isObject(typeId) && own == address)
            return static_cast<int>(i);
        if (isObject(typeId) && own == nullptr && unmade < 0)
            unmade = static_cast<int>(i);
    }
    const void* object = *static_cast<void* const*>(address);
    if (object == nullptr)
        return unmade;
    for (asUINT i = 0; i < module->GetGlobalVarCount(); i++)
    {
        int typeId = 0;
        module->GetGlobalVar(i, nullptr, nullptr, &typeId);
        if (isObject(typeId) && module->GetAddressOfGlobalVar(i) == object)
            return static_cast<int>(i);
    }
    return -1;
}

// The name of the global variable whose initialiser the context runs at
// the bottom of its call stack, null for none. The engine initialises a
// module's globals once, in the module's order, each after those its
// initialiser refers to: the last of those is the one being initialised.
static const char* initialisedGlobal(asIScriptContext* context)
{
    asUINT size = context->GetCallstackSize();
    asIScriptFunction* initialiser = size > 0 ? context->GetFunction(size - 1) : nullptr;
    asIScriptModule* module = initialiser != nullptr ? initialiser->GetModule() : nullptr;
    if (module == nullptr || !GuardPlace_IsGlobalInitialiser(initialiser))
        return nullptr;
    asUINT length = 0, at = 0;
    const asDWORD* code = initialiser->GetByteCode(&length);
    int found = -1;
    for (const void* address; (address = nextGlobalAddress(code, length, &at)) != nullptr;)
    {
        int global = isAppProperty(context->GetEngine(), address) ? -1 : globalAt(module, address);
        found = global > found ? global : found;
    }
    const char* name = nullptr;
    return found >= 0 && module->GetGlobalVar(static_cast<asUINT>(found), &name) >= 0 ? name : nullptr;
}

bool ScriptGuard_NameGlobal(asIScriptContext* context, size_t before, char* to, size_t size)
{
    const char* name = initialisedGlobal(context);
    if (name == nullptr)
        return false;
    size_t room = LogLineChars > before + 2 ? LogLineChars - before + 1 : 3;
    GuardPlace_QuoteName(to, room < size ? room : size, name, strlen(name));
    return true;
}
