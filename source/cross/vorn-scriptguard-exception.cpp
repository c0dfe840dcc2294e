// vorn-scriptguard-exception: the fate of every exception the script raises
// on the host's contexts. One no catch receives is said as it is raised,
// once for each place in a call; one raised in script code that a native
// function called is held until it is known whether a catch beyond that
// call received it, as deep as natives nest. A global variable whose
// initialiser failed is named from the module's globals.
#include "cross/vorn-scriptguard-state.h"
#include "vorn/vorn-logger.h"
#include "vorn/vorn-memory.h"

#include <stdio.h>
#include <string.h>

static bool isNewPlace(FrameCall* call, const ScriptPlace* place)
{
    if (call->depth == 0)
        return true;
    for (int i = 0; i < call->placeCount; i++)
    {
        const PlaceKey* said = &call->places[i];
        if (said->context == place->key.context && said->function == place->key.function &&
            said->line == place->key.line)
            return false;
    }
    if (call->placeCount < ExceptionPlaces)
    {
        call->places[call->placeCount++] = place->key;
        return true;
    }
    if (!call->placesFullSaid)
        Log_ErrorF(
            "The script raised exceptions in more than %d places in one call; the rest are not reported.\n",
            ExceptionPlaces);
    call->placesFullSaid = true;
    return false;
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

// The exception's two lines; one in a global variable's own initialiser
// names the variable.
static void sayException(vorn_ScriptGuard* guard, const HeldException* exception, asIScriptContext* context)
{
    FrameCall* call = &guard->frame;
    if (!isNewPlace(call, &exception->place))
        return;
    Log_Error(exception->text);
    ScriptPlace place = exception->place;
    if (call->kind == ScriptCallGlobals && GuardPlace_IsGlobalInitialiser(place.key.function) &&
        context != nullptr && ScriptGuard_NameGlobal(context, 0, place.name, sizeof(place.name)))
    {
        GuardPlace_Log("in the initialiser of the global variable ", &place);
        return;
    }
    GuardPlace_Log("in ", &place);
}

// Lets go of the innermost held exception, said when no catch received it.
static void dropHeld(vorn_ScriptGuard* guard, bool uncaught)
{
    FrameCall* call = &guard->frame;
    call->heldCount--;
    if (uncaught)
        sayException(guard, &guard->held[call->heldCount], nullptr);
}

// Says what is held on the context, or on any when it is null: its script
// code is over.
void GuardException_SayHeld(vorn_ScriptGuard* guard, const asIScriptContext* context)
{
    FrameCall* call = &guard->frame;
    while (call->heldCount > 0 &&
           (context == nullptr || guard->held[call->heldCount - 1].place.key.context == context))
        dropHeld(guard, true);
}

static const char ExceptionLine[] = "An exception '%s' occurred%s. " SCRIPT_GUARD_CORRECT_CODE "\n";

// The context's exception message, losing its middle to fit in size, its
// control codes shown escaped.
static void keepMessage(asIScriptContext* context, char* kept, size_t size)
{
    const char* message = context->GetExceptionString();
    if (message == nullptr)
        message = "";
    GuardPlace_KeepEndsShown(kept, size, message, strlen(message));
}

static void readException(vorn_ScriptGuard* guard, asIScriptContext* context, HeldException* exception)
{
    GuardPlace_Read(guard, context, 0, &exception->place);
    const char* section = nullptr;
    int line = context->GetExceptionLineNumber(nullptr, &section);
    if (line > 0 && section != nullptr)
    {
        exception->place.key.line = line;
        GuardPlace_SetFile(guard, &exception->place, section);
    }
    const FrameCall* call = &guard->frame;
    const char* when =
        call->depth > 0 && call->kind == ScriptCallFrame ? " when running angelscript function" : "";
    // A long message loses its middle, so that the line keeps its end.
    size_t fixed = snprintf(nullptr, 0, ExceptionLine, "", when);
    char kept[LogLineChars + 1];
    keepMessage(context, kept, sizeof(kept) - fixed);
    snprintf(exception->text, sizeof(exception->text), ExceptionLine, kept, when);
}

// The native call whose script code raised the exception, from the call
// stack, which goes on past that code into its caller's state: the first
// level that is no script function is the native function being called
// (none for the engine's own call of a destructor), and the caller's own
// levels follow it.
static void readCaller(asIScriptContext* context, HeldException* exception)
{
    asUINT size = context->GetCallstackSize(), level = 0;
    for (; level < size; level++)
    {
        asIScriptFunction* function = context->GetFunction(level);
        if (function == nullptr || function->GetFuncType() == asFUNC_SYSTEM)
            break;
    }
    bool caller = level + 1 < size;
    exception->native = level < size ? context->GetFunction(level) : nullptr;
    exception->callerDepth = caller ? size - level - 1 : 0;
    exception->caller = caller ? context->GetFunction(level + 1) : nullptr;
    exception->callerColumn = 0;
    exception->callerLine = caller ? context->GetLineNumber(level + 1, &exception->callerColumn) : 0;
}

// Two calls of one native function in two statements of a line differ in
// their column.
static bool isRaisedAgain(const HeldException* held, asIScriptContext* context)
{
    int column = 0;
    return held->native != nullptr && context->GetSystemFunction() == held->native &&
           context->GetCallstackSize() == held->callerDepth && context->GetFunction(0) == held->caller &&
           context->GetLineNumber(0, &column) == held->callerLine && column == held->callerColumn;
}

// Holds the exception at the context's level, with the native call its
// script code runs in; said as it is raised where there is no room for it.
static void hold(vorn_ScriptGuard* guard, asIScriptContext* context, HeldException* exception)
{
    FrameCall* call = &guard->frame;
    if (call->heldCount == guard->heldRoom)
    {
        int room = guard->heldRoom > 0 ? 2 * guard->heldRoom : 8;
        void* grown = vorn_AllocateGeneralMemory(room * sizeof(HeldException));
        if (grown == nullptr)
        {
            sayException(guard, exception, context);
            return;
        }
        if (call->heldCount > 0)
            memcpy(grown, guard->held, call->heldCount * sizeof(HeldException));
        vorn_FreeGeneralMemory(guard->held);
        guard->held = static_cast<HeldException*>(grown);
        guard->heldRoom = room;
    }
    exception->unwound = false;
    context->IsNested(&exception->nest);
    readCaller(context, exception);
    guard->held[call->heldCount++] = *exception;
    ScriptGuard_WatchMainContext(guard, true);
}

// What script code running on a context, or raising there, tells of the
// exceptions held on it at its level and deeper, innermost first. Deeper,
// the held one's script code is over: no catch received it, unless the
// raise is its native call raising it again (again: that one, let go of).
// At its level, a catch took it unless it had unwound; once unwound, its
// native call may run more script code there before it raises it again.
static bool settleHeld(vorn_ScriptGuard* guard, asIScriptContext* context, bool raising, HeldException* again)
{
    asUINT nest = 0;
    context->IsNested(&nest);
    FrameCall* call = &guard->frame;
    while (call->heldCount > 0)
    {
        HeldException* held = &guard->held[call->heldCount - 1];
        if (held->place.key.context != context || held->nest < nest)
            return false;
        if (raising && held->nest == nest + 1 && isRaisedAgain(held, context))
        {
            *again = *held;
            call->heldCount--;
            return true;
        }
        if (!raising && held->nest == nest && (held->unwound || context->GetState() == asEXECUTION_EXCEPTION))
        {
            held->unwound = true;
            return false;
        }
        dropHeld(guard, held->unwound || held->nest > nest);
    }
    return false;
}

// The engine formats an exception that ends a global variable's
// initialiser into a line it cannot hold past about a thousand
// characters: it gets the message the report keeps.
static void shortenForEngine(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    char kept[LogLineChars + 1];
    keepMessage(context, kept, sizeof(kept));
    if (strlen(context->GetExceptionString()) <= strlen(kept))
        return;
    guard->replacing = true;
    context->SetException(kept);
    guard->replacing = false;
}

// Every exception the script raises on the host's contexts, as it is raised:
// the engine says nothing of those in destructors it runs, and no caller
// knows where one happened once it has unwound. One report for each place in
// a call; one the script's own catch receives is none.
void GuardException_Raised(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    if (guard->replacing)
        return;
    FrameCall* call = &guard->frame;
    bool nested = context->IsNested();
    bool caught = context->WillExceptionBeCaught();
    // One raised again goes on as the native call's own exception: said
    // with a place of its own where no catch takes it; held, as first
    // raised, where a catch beyond another native call may.
    HeldException exception;
    bool again = settleHeld(guard, context, true, &exception);
    if (again && !caught)
        sayException(guard, &exception, context);
    if (!caught || (nested && !again))
        readException(guard, context, &exception);
    if (caught && nested)
        hold(guard, context, &exception);
    else if (!caught)
        sayException(guard, &exception, context);
    if (!caught && !nested && call->depth > 0 && call->kind == ScriptCallGlobals)
        shortenForEngine(guard, context);
    ScriptGuard_SetGate(guard);
}

// The engine calls the line callback as the held exception's script code
// ends, in the exception's state when no catch there took it, and as script
// code runs on: at the held one's level after a catch took it, outside it
// once its native call has returned without raising it again.
void GuardException_CheckHeld(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    settleHeld(guard, context, false, nullptr);
}
