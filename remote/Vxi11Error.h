#pragma once

#include <QtGlobal>

namespace zo4882 {

// VXI-11's own error numbers, the first word of most core-channel replies (not SCPI numbers).
namespace Vxi11Error {

constexpr quint32 None = 0;
constexpr quint32 DeviceNotAccessible = 3; // the device name is not "inst0"
constexpr quint32 InvalidLinkId = 4;
constexpr quint32 ParameterError = 5; // input past the link's buffer
constexpr quint32 ChannelNotEstablished = 6; // the interrupt channel
constexpr quint32 OperationNotSupported = 8;
constexpr quint32 OutOfResources = 9; // every link in use
constexpr quint32 DeviceLockedByAnotherLink = 11; // also a lock wait that ran out
constexpr quint32 NoLockHeld = 12;
constexpr quint32 IoTimeout = 15; // a device_read whose answer did not come in time
constexpr quint32 Abort = 23; // a lock wait ended by device_abort
constexpr quint32 ChannelAlreadyEstablished = 29; // the interrupt channel

} // namespace Vxi11Error

} // namespace zo4882
