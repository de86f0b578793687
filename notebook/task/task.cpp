#include "notebook/task/task.hpp"

namespace notebook::task {

std::pair<Sender<Unit>, Receiver<Unit>> channel() {
    return make_channel<Unit>(1);
}

}  // namespace notebook::task
