// docs/script-api.md against the engine: every entry that the library's own
// registration adds to the host's engine is in the document's code blocks,
// and every line there is such an entry. The library's own entries are what
// the host's engine has beyond an engine given only the array, math and GL
// registrations. The engine resolves the document's declarations itself; it
// keeps no type names in declarations, so the document's handle and integer
// names are checked as the types they stand for.
#include "angelscript/scriptopengl/ScriptOpenGL.h"
#include "declarations.h"
#include "testsupport.h"
#include "vorn/vorn-angelscript.h"

#include <gtest/gtest.h>
#include <scriptarray.h>
#include <scriptmath.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace AngelScript;

typedef std::set<std::string> Entries;

static std::string constantEntry(asIScriptEngine* engine, bool isConst, int typeId, const std::string& name,
                                 unsigned long value)
{
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%08lX", value);
    return std::string(isConst ? "const " : "") + engine->GetTypeDeclaration(typeId, true) + " " + name +
           " = " + hex;
}

static void addFunctions(asIScriptEngine* engine, Entries& entries)
{
    for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); i++)
        entries.insert(engine->GetGlobalFunctionByIndex(i)->GetDeclaration(true, true, true));
}

// A value is read only from a 32-bit property, which every one is today: a
// 32-bit read of a narrower variable would run past it.
static void addProperties(asIScriptEngine* engine, Entries& entries)
{
    for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); i++)
    {
        const char* name = nullptr;
        int typeId = 0;
        bool isConst = false;
        void* address = nullptr;
        engine->GetGlobalPropertyByIndex(i, &name, nullptr, &typeId, &isConst, nullptr, &address);
        unsigned long value =
            engine->GetSizeOfPrimitiveType(typeId) == 4 ? *static_cast<uint32_t*>(address) : 0;
        entries.insert(constantEntry(engine, isConst, typeId, name, value));
    }
}

static void addTypedefs(asIScriptEngine* engine, Entries& entries)
{
    for (asUINT i = 0; i < engine->GetTypedefCount(); i++)
    {
        asITypeInfo* type = engine->GetTypedefByIndex(i);
        entries.insert(std::string("typedef ") + engine->GetTypeDeclaration(type->GetTypedefTypeId(), true) +
                       " " + type->GetName());
    }
}

static void addEnums(asIScriptEngine* engine, Entries& entries)
{
    for (asUINT i = 0; i < engine->GetEnumCount(); i++)
    {
        asITypeInfo* type = engine->GetEnumByIndex(i);
        entries.insert(std::string("enum ") + type->GetName());
        for (asUINT v = 0; v < type->GetEnumValueCount(); v++)
        {
            int value = 0;
            const char* name = type->GetEnumValueByIndex(v, &value);
            entries.insert(std::string(type->GetName()) + "::" + name + " = " + std::to_string(value));
        }
    }
}

// A type's behaviours (its constructors) are listed as the engine prints
// them; its methods and properties the same way.
static void addObjectTypes(asIScriptEngine* engine, Entries& entries)
{
    for (asUINT i = 0; i < engine->GetObjectTypeCount(); i++)
    {
        asITypeInfo* type = engine->GetObjectTypeByIndex(i);
        std::string scope = std::string(type->GetName()) + "::";
        entries.insert(std::string("class ") + type->GetName());
        for (asUINT b = 0; b < type->GetBehaviourCount(); b++)
            entries.insert(scope + type->GetBehaviourByIndex(b, nullptr)->GetDeclaration(false, false, true));
        for (asUINT m = 0; m < type->GetMethodCount(); m++)
            entries.insert(scope + type->GetMethodByIndex(m)->GetDeclaration(false, false, true));
        for (asUINT p = 0; p < type->GetPropertyCount(); p++)
            entries.insert(scope + type->GetPropertyDeclaration(p, true));
    }
}

static void addFuncdefs(asIScriptEngine* engine, Entries& entries)
{
    for (asUINT i = 0; i < engine->GetFuncdefCount(); i++)
        entries.insert(std::string("funcdef ") +
                       engine->GetFuncdefByIndex(i)->GetFuncdefSignature()->GetDeclaration(true, true, true));
}

static Entries registeredEntries(asIScriptEngine* engine)
{
    Entries entries;
    addFunctions(engine, entries);
    addProperties(engine, entries);
    addTypedefs(engine, entries);
    addEnums(engine, entries);
    addObjectTypes(engine, entries);
    addFuncdefs(engine, entries);
    return entries;
}

// What a script has before the library's own API: the host registers these
// first.
static Entries addOnEntries(void)
{
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    RegisterScriptArray(engine, true);
    RegisterScriptMath(engine);
    RegisterOpenGL(engine);
    Entries entries = registeredEntries(engine);
    engine->ShutDownAndRelease();
    return entries;
}

static Entries libraryEntries(asIScriptEngine* engine)
{
    Entries all = registeredEntries(engine);
    Entries addOns = addOnEntries();
    Entries own;
    for (const std::string& entry : all)
        if (addOns.count(entry) == 0)
            own.insert(entry);
    return own;
}

static std::string trimmed(const std::string& text)
{
    size_t start = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t;,");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// The lines of the document's fenced code blocks, without their comments.
static std::vector<std::string> codeLines(const std::string& document)
{
    std::vector<std::string> lines;
    std::istringstream in(document);
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line))
    {
        if (line.compare(0, 3, "```") == 0)
            inBlock = !inBlock;
        else if (inBlock)
            lines.push_back(trimmed(line.substr(0, line.find("//"))));
    }
    return lines;
}

static std::string afterWord(const std::string& line)
{
    return line.substr(line.find(' ') + 1);
}

static std::vector<std::string> parameterNames(asIScriptFunction* function)
{
    std::vector<std::string> names;
    for (asUINT i = 0; i < function->GetParamCount(); i++)
    {
        const char* name = nullptr;
        function->GetParam(i, nullptr, nullptr, &name);
        names.push_back(name != nullptr ? name : "");
    }
    return names;
}

// A declaration that the engine does not find, or finds under other
// parameter names, stays as the document wrote it, to be reported.
static std::string functionEntry(asIScriptEngine* engine, const std::string& line)
{
    asIScriptFunction* function = engine->GetGlobalFunctionByDecl(line.c_str());
    if (function == nullptr || parameterNames(function) != DeclarationParameterNames(line))
        return line;
    return function->GetDeclaration(true, true, true);
}

// A type name as the engine prints it; as written when it knows no such type.
static std::string typeName(asIScriptEngine* engine, const std::string& name)
{
    int typeId = engine->GetTypeIdByDecl(name.c_str());
    return typeId < 0 ? name : engine->GetTypeDeclaration(typeId, true);
}

static std::string typedefEntry(asIScriptEngine* engine, const std::string& line)
{
    std::string rest = afterWord(line);
    size_t blank = rest.rfind(' ');
    return "typedef " + typeName(engine, rest.substr(0, blank)) + rest.substr(blank);
}

// "[const] type name = value".
static std::string propertyEntry(asIScriptEngine* engine, const std::string& line)
{
    size_t equals = line.find(" = ");
    if (equals == std::string::npos)
        return line;
    bool isConst = line.compare(0, 6, "const ") == 0;
    std::string declaration = line.substr(isConst ? 6 : 0, equals - (isConst ? 6 : 0));
    size_t blank = declaration.rfind(' ');
    int typeId = engine->GetTypeIdByDecl(declaration.substr(0, blank).c_str());
    if (typeId < 0)
        return line;
    return constantEntry(engine, isConst, typeId, declaration.substr(blank + 1),
                         strtoul(line.c_str() + equals + 3, nullptr, 0));
}

// "name = value" inside an enum's braces.
static std::string enumValueEntry(const std::string& scope, const std::string& line)
{
    size_t equals = line.find(" = ");
    if (equals == std::string::npos)
        return scope + "::" + line;
    long value = strtol(line.c_str() + equals + 3, nullptr, 0);
    return scope + "::" + line.substr(0, equals) + " = " + std::to_string(value);
}

struct Scope
{
    std::string name;
    bool isEnum = false;
};

// One code line as an entry in the form of registeredEntries; "" for a line
// that holds none.
static std::string documentedEntry(asIScriptEngine* engine, const std::string& line, Scope& scope)
{
    if (line.empty() || line == "{")
        return "";
    if (line == "}")
    {
        scope = Scope();
        return "";
    }
    if (line.compare(0, 8, "typedef ") == 0)
        return typedefEntry(engine, line);
    if (line.compare(0, 5, "enum ") == 0 || line.compare(0, 6, "class ") == 0)
    {
        scope.name = afterWord(line);
        scope.isEnum = line[0] == 'e';
        return line;
    }
    if (scope.isEnum)
        return enumValueEntry(scope.name, line);
    if (!scope.name.empty())
        return scope.name + "::" + line;
    if (line.find('(') != std::string::npos)
        return functionEntry(engine, line);
    return propertyEntry(engine, line);
}

static Entries documentedEntries(asIScriptEngine* engine, const std::string& document)
{
    Entries entries;
    Scope scope;
    for (const std::string& line : codeLines(document))
    {
        std::string entry = documentedEntry(engine, line, scope);
        if (!entry.empty())
            entries.insert(entry);
    }
    return entries;
}

static std::string missingFrom(const Entries& entries, const Entries& others)
{
    std::string missing;
    for (const std::string& entry : entries)
        if (others.count(entry) == 0)
            missing += "  " + entry + "\n";
    return missing;
}

TEST(ScriptApiDocument, ListsExactlyWhatTheLibraryRegisters)
{
    const std::string path = VORN_SOURCE_DIR "/docs/script-api.md";
    std::string document = ReadFileText(path);
    ASSERT_FALSE(document.empty()) << path;
    vorn_AngelScript* host = nullptr;
    std::string log = CaptureStdout(
        [&] { host = vorn_InitAngelScript(VORN_TEST_DATA "/scripts/counter.cpp", nullptr, "list"); });
    // A refused registration would leave the engine unable to build.
    ASSERT_NE(host->frameFunction, nullptr) << log;

    Entries registered = libraryEntries(host->scriptEngine);
    Entries documented = documentedEntries(host->scriptEngine, document);
    // Two empty lists would agree.
    ASSERT_FALSE(registered.empty());
    EXPECT_EQ(missingFrom(registered, documented), "") << "registered, not in " << path;
    EXPECT_EQ(missingFrom(documented, registered), "") << "in " << path << ", not registered by the library";
    vorn_DeinitAngelScript(host);
}
