// SPDX-License-Identifier: GPL-3.0-or-later
// The file of messages in hand: each written as it comes, found again by the next collector,
// gone once all are stored, and a file cut short or unwritable said, never a lost message
// that could be kept.
#include "lab/LabHeldMessages.h"
#include "TempDirectory.h"

#include <QDataStream>
#include <QFile>
#include <gtest/gtest.h>

namespace {

struct LabHeldMessagesTest : testing::Test {
    LabHeldMessages held(const QString& fileName) {
        return LabHeldMessages(fileName, [this](const QString& text) { said.push_back(text); });
    }
    static std::vector<std::pair<QString, QByteArray>> contents(const LabHeldMessages& held) {
        std::vector<std::pair<QString, QByteArray>> found;
        for (const auto& message : held.messages())
            found.emplace_back(message.topic, message.payload);
        return found;
    }

    TempDirectory temp;
    const QString file = QString::fromStdString(temp.path("data/lab-waiting.msg"));
    std::vector<QString> said;
};

using Contents = std::vector<std::pair<QString, QByteArray>>;

} // namespace

TEST_F(LabHeldMessagesTest, WrittenAsTheyComeFoundAgainAndGoneOnceStored) {
    const QByteArray binary("\x00\xff{", 3);
    {
        auto first = held(file);
        first.hold(QStringLiteral("nephodar/a/sample"), "{\"number\":1}");
        first.hold(QStringLiteral("nephodar/b/state"), binary);
        first.hold(QStringLiteral("nephodar/ä/sample"), {});
        first.stored(1);
        EXPECT_TRUE(first.kept());
        // Killed here: no destructor would run, and nothing is left for it to do.
    }
    auto next = held(file);
    next.takeLeftOver();
    EXPECT_EQ(contents(next), (Contents{{QStringLiteral("nephodar/b/state"), binary},
                                        {QStringLiteral("nephodar/ä/sample"), {}}}));
    next.hold(QStringLiteral("nephodar/c/sample"), "3");
    auto third = held(file);
    third.takeLeftOver();
    EXPECT_EQ(third.messages().size(), 3u);
    next.stored(3);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(said.empty());
}

// The file of an earlier collector, which kept one message only, is read as well.
TEST_F(LabHeldMessagesTest, AFileOfOneMessageAndAFileCutShort) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << QStringLiteral("nephodar/a/sample") << QByteArray("{}");
    TempDirectory::writeFile(file.toStdString(), bytes.toStdString());
    auto one = held(file);
    one.takeLeftOver();
    EXPECT_EQ(contents(one), (Contents{{QStringLiteral("nephodar/a/sample"), "{}"}}));
    EXPECT_TRUE(said.empty());

    // A disk that filled while the second was written.
    TempDirectory::writeFile(file.toStdString(), (bytes + bytes.left(9)).toStdString());
    auto cut = held(file);
    cut.takeLeftOver();
    EXPECT_EQ(contents(cut), (Contents{{QStringLiteral("nephodar/a/sample"), "{}"}}));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].contains(QLatin1String("1 messages before them are stored")))
        << said[0].toStdString();
    EXPECT_EQ(TempDirectory::readFile(file.toStdString() + ".unreadable").size(),
              static_cast<size_t>(bytes.size() + 9));
    // Made whole again, so that what comes next is appended to whole messages.
    cut.hold(QStringLiteral("nephodar/b/sample"), "{}");
    auto after = held(file);
    after.takeLeftOver();
    EXPECT_EQ(after.messages().size(), 2u);
    EXPECT_EQ(said.size(), 1u);
}

TEST_F(LabHeldMessagesTest, AFileThatCannotBeWrittenIsSaidOnceAndTheMessagesStayHeld) {
    TempDirectory::writeFile(temp.path("plain"), "a file, not a directory");
    auto unwritable = held(QString::fromStdString(temp.path("plain/lab-waiting.msg")));
    unwritable.hold(QStringLiteral("nephodar/a/sample"), "1");
    unwritable.hold(QStringLiteral("nephodar/a/sample"), "2");
    unwritable.keepThroughPowerCut();
    EXPECT_FALSE(unwritable.kept());
    EXPECT_EQ(unwritable.messages().size(), 2u);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].contains(QLatin1String("cannot be kept"))) << said[0].toStdString();

    auto inMemory = held(QString());
    inMemory.hold(QStringLiteral("nephodar/a/sample"), "1");
    EXPECT_FALSE(inMemory.kept());
    EXPECT_EQ(said.size(), 1u);
}
