// Who else has which character device open. Finding out means a look at every
// descriptor of every process in /proc, so the look is kept and reused for as
// long as nobody else opens a node in the folders it watches (inotify's
// IN_OPEN on /dev, /dev/pts, ...): a run over many ports, and the look again
// after a transfer, then cost one look instead of one per port and question.
//
// What it can't see, as the look at /proc can't either: processes whose
// descriptors this user may not read. What it sees only at its next look: a
// node of the same device made elsewhere (mknod by root, a container's /dev),
// since inotify tells of opens of the nodes it watches only.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace mardiko {

// open(2) of path for this process's own use of a device. Its IN_OPEN is
// taken for ours, so that it makes no new look necessary; so is another
// program's open of the same node in the very moment of ours (inotify folds
// the two into one), the one thing the kept look can miss that a new one
// would have seen. errno as open left it.
//
// lockOperation, when not 0, is a flock(2) operation taken on the descriptor
// at once: where it fails, the descriptor is closed again before anything else
// (errno as flock left it), so that a claim lost to another program is never
// seen by that program as a holder of the port.
int OpenDeviceNode(const std::string& path, int flags, int lockOperation = 0);

// The node a chain of links ends at (/dev/serial/by-id/... to /dev/ttyACM0), by
// readlink rather than realpath, whose stand-in under umockdev breaks the stack.
std::string NodeOfPath(std::string path);

// The node that our descriptor fd reached; empty when the system doesn't say.
std::string NodeOfDescriptor(int fd);

// The first process other than this one with the character device rdev open,
// reached through node (an absolute path, links followed): from the kept look
// while no open of node by another program came since, else from a new one.
std::optional<pid_t> OtherProcessWithDeviceOpen(dev_t rdev, const std::string& node);

}  // namespace mardiko
