// vorn-scriptguard-exception: the fate of every exception the script raises
// on the host's contexts. One no catch receives is said as it is raised,
// once for each place in a call; one raised in script code that a native
// function called is held until it is known whether a catch beyond that
// call received it, as deep as natives nest.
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
