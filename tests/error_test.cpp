/*
 * Separates the two sides of an Error: its identity, which copies, wrapping and joining keep and
 * which is() and == compare, and its text, which is for reading only.
 */
#include <gtest/gtest.h>

#include "base/error.hpp"

using veltrano::Error;

TEST(Error, IdentityNotText) {
    const Error fixed("进程仍在运行");
    const Error copy = fixed;
    EXPECT_EQ(copy, fixed);
    // Two errors built from the same text are still different errors, so code has to compare with
    // the shared object.
    EXPECT_NE(Error("进程仍在运行"), fixed);
}

TEST(Error, WrapPutsInnerTextAndKeepsIdentityReachable) {
    const Error inner("磁盘已满");
    const Error outer = Error::wrap("无法写入配置：%w。", inner);
    EXPECT_EQ(outer.text(), "无法写入配置：磁盘已满。");
    EXPECT_TRUE(outer.is(inner));
    // The relation runs one way, from the outer error to what it holds.
    EXPECT_FALSE(inner.is(outer));
}

TEST(Error, DetailStaysBesideTheSentence) {
    const Error fixed("无法读取客户端配置");
    const Error detailed = fixed.withDetail("open /x: Permission denied");
    EXPECT_EQ(detailed.text(), "无法读取客户端配置");
    EXPECT_EQ(detailed.detail(), "open /x: Permission denied");
    EXPECT_TRUE(detailed.is(fixed));
    EXPECT_EQ(fixed.detail(), "");
    // What wraps it still reaches the detail; the sentence gains nothing from it.
    const Error outer = Error::wrap("绘图工具没有改动：%w", detailed);
    EXPECT_EQ(outer.text(), "绘图工具没有改动：无法读取客户端配置");
    EXPECT_EQ(outer.detail(), "open /x: Permission denied");
}

TEST(Error, JoinListsFailuresOnePerLineFirstFirst) {
    const Error a("第一个"), b("第二个"), c("第三个");
    const Error all = Error::join({a, Error::wrap("外层 %w", b), c});
    EXPECT_EQ(all.text(), "第一个\n外层 第二个\n第三个");
    EXPECT_TRUE(all.is(b));
    EXPECT_FALSE(all.is(Error("第二个")));
}
