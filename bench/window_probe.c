/* Measures how long the wizard's window keeps an operator waiting, from outside the program.
 *
 * Finds the mapped top-level window of process PID and, every PERIOD milliseconds once the last
 * question has been answered, exposes a corner of it (as another window moving away would) and
 * waits until the program has painted it again, which the X server reports through its Damage
 * extension. Only the program's window thread paints, so the wait is how long that thread left
 * the window unanswered. A question not answered when the window goes away counts until then.
 * Prints the longest wait, the number of questions and how many waited longer than 100 ms, as
 * "key value" lines.
 *
 *   window_probe PID [PERIOD_MS]
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static double NowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static int IgnoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static long WindowPid(Display* d, Window w, Atom pidAtom) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != NULL && count == 1 && format == 32) {
        pid = (long)*(unsigned long*)data;
    }
    if (data != NULL) XFree(data);
    return pid;
}

/* The program's own windows (not its helper windows) take WM_DELETE_WINDOW. */
static int TakesDeleteWindow(Display* d, Window w, Atom del) {
    Atom* protocols = NULL;
    int count = 0;
    int found = 0;
    if (XGetWMProtocols(d, w, &protocols, &count)) {
        for (int i = 0; i < count; ++i) found |= protocols[i] == del;
        XFree(protocols);
    }
    return found;
}

static int Viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

/* The process's mapped top-level window; None while there is none. */
static Window FindWindow(Display* d, long pid, Atom pidAtom, Atom del) {
    Window root, parent, *children = NULL, found = None;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        if (WindowPid(d, children[i], pidAtom) == pid && TakesDeleteWindow(d, children[i], del) &&
            Viewable(d, children[i])) {
            found = children[i];
        }
    }
    if (children != NULL) XFree(children);
    return found;
}

static int Alive(long pid) { return kill((pid_t)pid, 0) == 0 || errno == EPERM; }

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: window_probe PID [PERIOD_MS]\n");
        return 2;
    }
    const long pid = strtol(argv[1], NULL, 10);
    const double period = argc > 2 ? strtod(argv[2], NULL) : 100.0;
    Display* d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "window_probe: no display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError)) {
        fprintf(stderr, "window_probe: the X server has no Damage extension\n");
        return 2;
    }
    const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

    Window w = None;
    while (w == None) {
        if (!Alive(pid)) {
            fprintf(stderr, "window_probe: the program ended before its window showed\n");
            return 1;
        }
        w = FindWindow(d, pid, pidAtom, del);
        if (w == None) {
            struct timespec pause = {0, 20 * 1000 * 1000};
            nanosleep(&pause, NULL);
        }
    }
    /* Let the window paint itself once before the first question. */
    struct timespec settle = {0, 300 * 1000 * 1000};
    nanosleep(&settle, NULL);
    const Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);

    double longest = 0, sentAt = 0, nextAt = NowMs();
    long asked = 0, slow = 0;
    int outstanding = 0, gone = 0;
    while (!gone) {
        const double now = NowMs();
        if (!outstanding && now >= nextAt) {
            /* Forget earlier paints, then uncover a corner the program must paint again. */
            XDamageSubtract(d, damage, None, None);
            XClearArea(d, w, 0, 0, 8, 8, True);
            XFlush(d);
            ++asked;
            outstanding = 1;
            sentAt = now;
            nextAt = now + period;
        }
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damageEvent + XDamageNotify && outstanding) {
                const double waited = NowMs() - sentAt;
                if (waited > longest) longest = waited;
                if (waited > 100.0) ++slow;
                outstanding = 0;
            } else if ((e.type == DestroyNotify && e.xdestroywindow.window == w) ||
                       (e.type == UnmapNotify && e.xunmap.window == w)) {
                gone = 1;
            }
        }
        if (!gone && !Alive(pid)) gone = 1;
        if (gone) break;
        /* Sleeps until the next question is due or the server says something. */
        const double wait = outstanding ? 10.0 : nextAt - NowMs();
        struct timeval tv = {0, wait > 0 ? (long)(wait * 1000) : 0};
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &tv);
    }
    if (outstanding) {
        const double waited = NowMs() - sentAt;
        if (waited > longest) longest = waited;
        if (waited > 100.0) ++slow;
    }
    printf("longest_wait_ms %.1f\nquestions %ld\nover_100ms %ld\n", longest, asked, slow);
    XCloseDisplay(d);
    return 0;
}
