// vorn-scriptguard-exception: the fate of every exception the script raises
// on the host's contexts. One no catch receives is said as it is raised,
// once for each place in a call; one raised in script code that a native
// function called is held until it is known whether a catch beyond that
// call received it.
#include "cross/vorn-scriptguard-state.h"
#include "vorn/vorn-logger.h"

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

// The exception's two lines; a global variable's own initialiser has its
// place said once the engine names the variable.
static void sayException(vorn_ScriptGuard* guard, const HeldException* exception, bool global)
{
    FrameCall* call = &guard->frame;
    if (!isNewPlace(call, &exception->place))
        return;
    Log_Error(exception->text);
    if (!global)
    {
        GuardPlace_Log("in ", &exception->place);
        return;
    }
    call->globalPending = true;
    call->globalPlace = exception->place;
}

// Lets go of the innermost held exception, said when no catch received it.
static void dropHeld(vorn_ScriptGuard* guard, bool uncaught)
{
    FrameCall* call = &guard->frame;
    call->heldCount--;
    if (uncaught)
        sayException(guard, &call->held[call->heldCount], false);
}

// Says what is held on the context, or on any when it is null: its script
// code is over.
void GuardException_SayHeld(vorn_ScriptGuard* guard, const asIScriptContext* context)
{
    FrameCall* call = &guard->frame;
    while (call->heldCount > 0 &&
           (context == nullptr || call->held[call->heldCount - 1].place.key.context == context))
        dropHeld(guard, true);
}

static const char ExceptionLine[] = "An exception '%s' occurred%s. " SCRIPT_GUARD_CORRECT_CODE "\n";

static void readException(vorn_ScriptGuard* guard, asIScriptContext* context, HeldException* exception)
{
    exception->unwound = false;
    context->IsNested(&exception->nest);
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
    const char* message = context->GetExceptionString();
    if (message == nullptr)
        message = "";
    // A long message loses its middle, so that the line keeps its end.
    size_t fixed = snprintf(nullptr, 0, ExceptionLine, "", when);
    char kept[LogLineChars + 1];
    GuardPlace_KeepEndsShown(kept, sizeof(kept) - fixed, message, strlen(message));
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
    exception->callerLine = caller ? context->GetLineNumber(level + 1) : 0;
}

static bool isRaisedAgain(const HeldException* held, asIScriptContext* context)
{
    return held->native != nullptr && context->GetSystemFunction() == held->native &&
           context->GetCallstackSize() == held->callerDepth && context->GetFunction(0) == held->caller &&
           context->GetLineNumber(0) == held->callerLine;
}

// A raise settles what is held on its context at its level and deeper: at
// its level, script code ran on after the held one, so a catch took that
// one unless it had unwound; deeper, the held one's script code is over,
// and the one just deeper is this one when its own native call raises it
// again. Answers that one, let go of, or null.
static const HeldException* settleHeld(vorn_ScriptGuard* guard, asIScriptContext* context, asUINT nest)
{
    FrameCall* call = &guard->frame;
    while (call->heldCount > 0)
    {
        HeldException* held = &call->held[call->heldCount - 1];
        if (held->place.key.context != context || held->nest < nest)
            return nullptr;
        if (held->nest == nest + 1 && isRaisedAgain(held, context))
        {
            call->heldCount--;
            return held;
        }
        dropHeld(guard, held->unwound || held->nest > nest);
    }
    return nullptr;
}

// Every exception the script raises on the host's contexts, as it is raised:
// the engine says nothing of those in destructors it runs, and no caller
// knows where one happened once it has unwound. One report for each place in
// a call; one the script's own catch receives is none.
void GuardException_Raised(asIScriptContext* context, void* user)
{
    vorn_ScriptGuard* guard = static_cast<vorn_ScriptGuard*>(user);
    FrameCall* call = &guard->frame;
    asUINT nest = 0;
    bool nested = context->IsNested(&nest);
    bool caught = context->WillExceptionBeCaught();
    // One raised again goes on as the native call's own exception, with a
    // place of its own: said where no catch takes it, held where a catch
    // beyond another native call may.
    const HeldException* again = settleHeld(guard, context, nest);
    if (again != nullptr && !caught)
        sayException(guard, again, false);
    if (!caught || nested)
    {
        HeldException exception;
        readException(guard, context, &exception);
        if (caught && call->heldCount < HeldExceptions)
        {
            readCaller(context, &exception);
            call->held[call->heldCount++] = exception;
            ScriptGuard_WatchMainContext(guard, true);
        }
        else
            sayException(guard, &exception,
                         call->depth > 0 && call->kind == ScriptCallGlobals &&
                             GuardPlace_IsGlobalInitialiser(exception.place.key.function));
    }
    ScriptGuard_SetGate(guard);
}

// The engine calls the line callback as the held exception's script code
// ends, in the exception's state when no catch there took it, and as script
// code runs on: at the held one's level after a catch took it, outside it
// once its native call has returned without raising it again.
void GuardException_CheckHeld(vorn_ScriptGuard* guard, asIScriptContext* context)
{
    asUINT nest = 0;
    context->IsNested(&nest);
    FrameCall* call = &guard->frame;
    while (call->heldCount > 0)
    {
        HeldException* held = &call->held[call->heldCount - 1];
        if (held->place.key.context != context || held->nest < nest)
            return;
        if (held->nest == nest && context->GetState() == asEXECUTION_EXCEPTION)
            held->unwound = true;
        if (held->nest == nest && held->unwound)
            return;
        dropHeld(guard, held->nest > nest);
    }
}

void ScriptGuard_NameGlobal(vorn_ScriptGuard* guard, const char* variable, size_t length)
{
    FrameCall* call = &guard->frame;
    if (!call->globalPending)
        return;
    call->globalPending = false;
    ScriptPlace place = call->globalPlace;
    GuardPlace_QuoteName(place.name, sizeof(place.name), variable, length);
    GuardPlace_Log("in the initialiser of the global variable ", &place);
}
