// libFuzzer target: arbitrary bytes as a program's program.data and laststep.data, read by the
// step table model in the mode the file names (CC for a header too short to name one), then
// written back, which must give exactly the layout's size for the steps that were taken.

#include "engine/LoadState.h"
#include "engine/ProgramStepsModel.h"
#include "instrument/ModelInformation.h"
#include "ioc/AvlTree.h"
#include "platform/BoardPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdint>
#include <memory>

namespace {

// The input is written under source and the model saves to copy, so the files being read are never
// the ones being written; both directories are created once in setUp().
const QString source = QStringLiteral("/etc/instr/programs/cc/Fuzz");
const QString copy = QStringLiteral("/etc/instr/programs/cc/Copy");

// Maps the board path onto the temporary root and creates its directory first. Truncate keeps a
// short input from leaving the tail of a longer earlier input behind. Fails when the open fails or
// fewer than data.size() bytes are written.
bool writeBoardFile(const QString &boardPath, const QByteArray &data)
{
    const QString path = platform::BoardPath::map(boardPath);
    QFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A board root in memory where there is one, with the board's model file and EEPROM.
ModelInformation *setUp()
{
    // Static, so the root is made once per fuzzing process. Under /dev/shm, where that exists, the
    // two file writes per input stay in memory.
    static QTemporaryDir root(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/vek-fuzz-XXXXXX")
                                                        : QDir::tempPath() + "/vek-fuzz-XXXXXX");
    // Set before any BoardPath::map call below, so every mapped path lands in this directory.
    platform::BoardPath::setRoot(root.path());
    QFile model(QStringLiteral(VEK_SOURCE_DIR "/sim/boardroot/usr/bin/model.info"));
    QByteArray eeprom(256, '\xff');
    if (!root.isValid() || !model.open(QIODevice::ReadOnly)
        || !writeBoardFile("/sys/bus/i2c/devices/0-0050/eeprom", eeprom)
        || !writeBoardFile(ModelInformation::fileName, model.readAll())
        || !QDir().mkpath(platform::BoardPath::map(source))
        || !QDir().mkpath(platform::BoardPath::map(copy)))
        __builtin_trap();
    // Only modelCode is set in the report. The object is never deleted: the static in
    // LLVMFuzzerTestOneInput keeps it for the whole process.
    return new ModelInformation([] {
        ioc::MODELS_INFO report;
        report.modelCode = 4101;
        return report;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Function-local statics: setUp() runs on the first input only, and the model, state and info
    // are reused by every later input.
    static ModelInformation *info = setUp();
    static vek::LoadState state;
    static ProgramStepsModel model(state, info);
    // Inputs over 1,048,576 bytes are skipped.
    if (size > (1u << 20))
        return 0;

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    if (!writeBoardFile(source + "/program.data", bytes)
        || !writeBoardFile(source + "/laststep.data", bytes))
        __builtin_trap();
    // The mode is a big-endian 16-bit word at offsets 20 and 21, read only when both bytes exist.
    // Bytes 00 03 give mode 3; FF FF gives -1, which falls outside 0 to 4 and becomes mode 0.
    const qint16 mode = size >= 22 ? qFromBigEndian<qint16>(data + 20) : 0;
    {
        const vek::EngineLocker engine(&vek::engineMutex());
        state.setFunctionMode(mode >= 0 && mode <= 4 ? vek::SourceMode(mode) : vek::SourceMode(0));
    }

    // Taken before the tree exists and compared after it is destroyed, so a step the load takes
    // but never gives back traps.
    const int freeSlots = ioc::ProgramStep::freeSlots();
    {
        // Scoped so the tree is destroyed before the free-slot count is read again.
        ioc::AvlTree tree;
        model.setProgramObject(&tree);
        if (!model.load(source) || !model.loadLaststep(source))
            __builtin_trap();
        const int rows = model.rowCount();
        if (rows != tree.count() || rows > ProgramStepsModel::MaxSteps)
            __builtin_trap();
        model.setStepsProtections();
        if (!model.save(copy) || !model.saveLaststep(copy))
            __builtin_trap();
        QFile saved(platform::BoardPath::map(copy + "/program.data"));
        QFile savedLaststep(platform::BoardPath::map(copy + "/laststep.data"));
        // For 3 rows, program.data must be 61 + 28 × 3 = 145 bytes; laststep.data must be 91 bytes
        // whatever the row count.
        if (saved.size() != 61 + 28 * rows || savedLaststep.size() != 91)
            __builtin_trap();
        // Detached while the tree still exists, so the static model keeps no pointer to it into
        // the next input.
        model.setProgramObject(nullptr);
    }
    if (ioc::ProgramStep::freeSlots() != freeSlots)
        __builtin_trap();
    return 0;
}
