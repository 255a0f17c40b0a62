// Runs a polkit rules file the way polkitd does, without polkitd: a JavaScript
// engine (duk or node) reads this file, then the rules file, then a call of
// checkQuorvexRules(). It throws, and the engine exits non-zero, at the first
// answer that differs from what the rule promises.
//
// The check follows polkitd's own order for one action: the rules in the order
// they were added, the first answer wins; then a temporary authorization (a
// password given before); then, one level deep, every action that implies this
// one (systemd's timedate1 policy: set-time implies set-timezone and set-ntp),
// with the rules run again for that action. Only YES, from a rule or a
// temporary authorization, authorizes; anything else leaves the action to its
// policy's defaults (for timedate1's: an administrator).

var polkit = {
    Result: {
        NO: "no",
        YES: "yes",
        AUTH_SELF: "auth_self",
        AUTH_SELF_KEEP: "auth_self_keep",
        AUTH_ADMIN: "auth_admin",
        AUTH_ADMIN_KEEP: "auth_admin_keep",
        NOT_HANDLED: null
    },
    rules: [],
    addRule: function (rule) { this.rules.push(rule); },
    addAdminRule: function () {},
    log: function () {},
    spawn: function () { throw new Error("rules must not run programs"); }
};

var Implies = {
    "org.freedesktop.timedate1.set-time": ["org.freedesktop.timedate1.set-timezone",
                                           "org.freedesktop.timedate1.set-ntp"]
};

function Subject(pid, user, groups, local, active) {
    this.pid = pid;
    this.user = user;
    this.groups = groups;
    this.local = local;
    this.active = active;
    this.seat = local ? "seat0" : "";
    this.session = "1";
}
Subject.prototype.isInGroup = function (group) { return this.groups.indexOf(group) >= 0; };
Subject.prototype.isInNetGroup = function () { return false; };

function runRules(actionId, subject) {
    var action = {id: actionId, lookup: function () { return undefined; }};
    for (var i = 0; i < polkit.rules.length; ++i) {
        var answer = polkit.rules[i](action, subject);
        if (answer !== undefined && answer !== null) {
            return answer;
        }
    }
    return null;
}

// temporary: the actions the subject gave a password for a moment ago.
function authorized(actionId, subject, temporary) {
    temporary = temporary || [];
    if (runRules(actionId, subject) === polkit.Result.YES || temporary.indexOf(actionId) >= 0) {
        return true;
    }
    for (var implying in Implies) {
        if (Implies[implying].indexOf(actionId) < 0) {
            continue;
        }
        if (runRules(implying, subject) === polkit.Result.YES ||
            temporary.indexOf(implying) >= 0) {
            return true;
        }
    }
    return false;
}

function expect(actual, wanted, what) {
    if (actual !== wanted) {
        throw new Error(what + ": " + actual + ", not " + wanted);
    }
}

function checkQuorvexRules() {
    var SetTime = "org.freedesktop.timedate1.set-time";
    var SetNtp = "org.freedesktop.timedate1.set-ntp";
    var SetZone = "org.freedesktop.timedate1.set-timezone";
    var Configure = "example.velmarin.quorvex.configure";
    var UpdateNow = "example.velmarin.quorvex.update-now";
    var member = new Subject(4100, "ann", ["ann", "quorvex"], true, true);
    var otherMember = new Subject(4200, "ann", ["ann", "quorvex"], true, true);

    expect(authorized(SetTime, member), true, "a member at the machine sets the time");
    expect(authorized(Configure, member), true, "a member at the machine configures");
    // set-time implies these: the rule must not hand them out through it.
    expect(authorized(SetNtp, member), false, "a member switches the time sync");
    expect(authorized(SetZone, member), false, "a member sets the time zone");
    // The refusal above leaves no trace: the same process sets the time next.
    expect(authorized(SetTime, member), true, "a member sets the time after a set-ntp check");
    expect(authorized(SetNtp, member), false, "a member switches the time sync again");
    expect(authorized(SetTime, otherMember), true, "another process sets the time after it");
    expect(authorized(UpdateNow, member), false, "the rule decides update-now (its policy does)");
    expect(authorized("org.freedesktop.login1.reboot", member), false, "a member reboots");
    // An administrator's password for set-ntp counts as it always does.
    expect(authorized(SetNtp, member, [SetNtp]), true, "set-ntp with a password given");
    expect(authorized(SetTime, otherMember), true, "another process sets the time then");

    var outsider = new Subject(4300, "bob", ["bob"], true, true);
    var remote = new Subject(4400, "ann", ["ann", "quorvex"], false, true);
    var background = new Subject(4500, "ann", ["ann", "quorvex"], true, false);
    var subjects = [outsider, remote, background];
    for (var i = 0; i < subjects.length; ++i) {
        expect(authorized(SetTime, subjects[i]), false, "set-time for subject " + i);
        expect(authorized(Configure, subjects[i]), false, "configure for subject " + i);
        expect(authorized(SetNtp, subjects[i]), false, "set-ntp for subject " + i);
    }
    (typeof print === "function" ? print : console.log)("rules ok");
}
