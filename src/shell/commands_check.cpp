// Bodies of the commands of this subsystem, adapted from decoded arguments.
#include "shell/dispatcher.h"

namespace qor {

void register_check_commands(BodyTable& bodies) { (void)bodies; }

}  // namespace qor
