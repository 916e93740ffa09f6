#include "Commands.h"

#include "CommandTable.h"
#include "Json.h"

namespace kdmctl {

std::string failureDocument(const std::string &command, ExitCode code, const std::string &message)
{
    Json document{{"exitCode", value(code)}};
    if (!command.empty())
        document["command"] = command;
    if (code != ExitCode::Success)
        document["error"] = errorObject(kindName(code), message);
    return jsonText(document);
}

ExitCode runCommand(Context &context)
{
    const Command *command = findCommand(context.invocation.command);
    if (!command)
        context.console.error("unknown command " + context.invocation.command);
    const ExitCode code = command ? command->run(context) : ExitCode::Usage;
    // With --json every run gives one document, whatever ended it.
    if (context.invocation.options.json && !context.console.documentWritten())
        context.console.document(failureDocument(context.invocation.command, code, context.console.lastError()));
    // Output that never reached its reader must not pass for a run that said all.
    return context.console.outputLost() ? worse(code, ExitCode::OutputLost) : code;
}

} // namespace kdmctl
