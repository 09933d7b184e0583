// Distributed rendering as the core offers it: the transport between a render client and its
// render servers, started at host start-up and stopped at shut-down, and the renderer's side of a
// job, through which the transport asks for the scene, the sequence and the frames. The stand-in
// has no transport: a client started here never meets a server.
#pragma once

namespace KUtils {

class KeloRenderer;

// What the transport asks of the renderer about a job. The stand-in's transport asks nothing, so
// the interface has no operations.
class KeloDistributedRenderer {
protected:
  ~KeloDistributedRenderer() = default;
};

// Starts the transport as a render client of renderer, with distributed answering for the job.
// Traced as "initClient"; answers 1.
int initClient(KeloRenderer* renderer, KeloDistributedRenderer* distributed);
// Stops the client. Traced as "doneClient"; answers 1.
int doneClient();
// Sends a line of text to the render client of the running job. Traced as
// "postClientString <text>".
void postClientString(const char* text);

}  // namespace KUtils
