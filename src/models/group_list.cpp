/*
 * Makes the shared pointers behind GroupList and decides where a list is freed. Lists passed by
 * value go through shareGroups, whose deleter picks the thread when the last owner lets go;
 * default and null construction share one static empty list, so no constructor leaves groups_
 * null.
 */
#include "models/group_list.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace tessarin {
namespace {

// About where freeing takes a millisecond.
constexpr std::size_t kFreeOffThreadMembers = 20'000;

// Members are summed over the groups, so two groups of 10,000 reach the limit.
void release(const std::vector<Group>* groups) {
    std::size_t members = 0;
    for (const auto& group : *groups) members += group.all.size();
    auto* app = QCoreApplication::instance();
    if (members >= kFreeOffThreadMembers && app && QThread::currentThread() == app->thread()) {
        QThreadPool::globalInstance()->start([groups] { delete groups; });
        return;
    }
    delete groups;
}

const SharedGroups& emptyGroups() {
    static const SharedGroups empty = std::make_shared<const std::vector<Group>>();
    return empty;
}

}  // namespace

SharedGroups shareGroups(std::vector<Group> groups) {
    return SharedGroups(new std::vector<Group>(std::move(groups)), &release);
}

GroupList::GroupList() : groups_(emptyGroups()) {}

GroupList::GroupList(SharedGroups groups) : groups_(groups ? std::move(groups) : emptyGroups()) {}

GroupList::GroupList(std::vector<Group> groups) : groups_(shareGroups(std::move(groups))) {}

GroupList::GroupList(std::initializer_list<Group> groups) : groups_(shareGroups(std::vector<Group>(groups))) {}

}  // namespace tessarin
