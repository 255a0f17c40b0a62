/*
 * Lists the places where the manual may be, relative to the program's folder, and find() returns
 * the first that is an existing file. The last candidate is added only when the program folder
 * holds a CMakeCache.txt that names a source tree; that tree's doc folder is then searched too.
 */
#include "pages/manual_locator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace quorvex::ui {

namespace {
// A build tree holds CMakeCache.txt, which names the source tree.
QString sourceTreeOfBuild(const QString& programDir) {
    QFile cache(QDir(programDir).filePath(QStringLiteral("CMakeCache.txt")));
    if (!cache.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QTextStream in(&cache);
    // The rest of the line after this key is the source tree's path.
    const QString key = QStringLiteral("CMAKE_HOME_DIRECTORY:INTERNAL=");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(key)) {
            // The first matching line wins. A cache that cannot be opened, or that lacks the key,
            // yields an empty string, and that candidate is then left out.
            return line.mid(key.size()).trimmed();
        }
    }
    return {};
}
} // namespace

QStringList ManualLocator::candidates() const {
    const QString name = QString::fromLatin1(FileName);
    const QDir dir(m_programDir);
    QStringList out;
    out << dir.filePath(name) << dir.filePath(QStringLiteral("doc/") + name);
    // <prefix>/bin/quorvex -> <prefix>/share/doc/Quorvex/manual.html
    out << QDir::cleanPath(dir.filePath(QStringLiteral("../share/doc/Quorvex/") + name))
        << QDir::cleanPath(dir.filePath(QStringLiteral("../share/doc/quorvex/") + name));
    const QString source = sourceTreeOfBuild(m_programDir);
    if (!source.isEmpty()) {
        out << QDir(source).filePath(QStringLiteral("doc/") + name);
    }
    return out;
}

QString ManualLocator::find() const {
    for (const QString& path : candidates()) {
        // isFile() passes over a folder that happens to bear the manual's name.
        if (QFileInfo(path).isFile()) {
            return QFileInfo(path).absoluteFilePath();
        }
    }
    return {};
}

} // namespace quorvex::ui
