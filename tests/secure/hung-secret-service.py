#!/usr/bin/python3
"""Owns the Secret Service's name on the session bus and never answers a call."""
import sys
import time

import dbus

bus = dbus.SessionBus()
bus.request_name("org.freedesktop.secrets")
print("owned", flush=True)
# No main loop: calls queue up unanswered until the process ends.
time.sleep(float(sys.argv[1]) if len(sys.argv) > 1 else 60)
