"""A PipeWire of the benchmark's own with its PulseAudio server, in place of
harness.pulse.Pulse: its own XDG_RUNTIME_DIR, HOME, configuration and session bus in a
temporary folder, a 48 kHz mono null sink as the default sink, and one graph quantum
(256 samples unless told) for every node. Started from the distribution's pipewire,
wireplumber and pipewire-pulse; ended by their pids."""

import os
import signal
import subprocess
import time

GRAPH = """context.properties = {{
    default.clock.rate = 48000
    default.clock.quantum = {q}
    default.clock.min-quantum = {q}
    default.clock.max-quantum = {q}
}}
context.objects = [
    {{ factory = adapter
        args = {{
            factory.name = support.null-audio-sink
            node.name = nullsink
            media.class = Audio/Sink
            audio.position = [ MONO ]
            audio.rate = 48000
            object.linger = true
            monitor.channel-volumes = true
        }}
    }}
]
"""
PULSE = """pulse.properties = {{
    pulse.min.req = {q}/48000
    pulse.default.req = {q}/48000
    pulse.min.quantum = {q}/48000
}}
"""
TOOLS = ("pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon")


class PipeWire:
    def __init__(self, tmp, quantum=256):
        self.run_dir, self.home = os.path.join(tmp, "run"), os.path.join(tmp, "home")
        config = os.path.join(tmp, "config")
        os.makedirs(self.run_dir, mode=0o700)
        os.makedirs(self.home)
        for name, text in (("pipewire", GRAPH), ("pipewire-pulse", PULSE)):
            folder = os.path.join(config, "pipewire", name + ".conf.d")
            os.makedirs(folder)
            with open(os.path.join(folder, "bench.conf"), "w") as f:
                f.write(text.format(q=quantum))
        bus = "unix:path=" + os.path.join(self.run_dir, "bus")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.run_dir, HOME=self.home,
                        XDG_CONFIG_HOME=config, DBUS_SESSION_BUS_ADDRESS=bus)
        for name in ("PULSE_SERVER", "PULSE_SINK", "PULSE_RUNTIME_PATH", "PULSE_LATENCY_MSEC",
                     "PIPEWIRE_LATENCY", "PIPEWIRE_QUANTUM"):
            self.env.pop(name, None)
        self.socket = os.path.join(self.run_dir, "pulse", "native")
        self.procs = []
        log = open(os.path.join(tmp, "pipewire.log"), "w")
        self.procs.append(subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                            "--address=" + bus], env=self.env, stdout=log,
                                           stderr=log))
        time.sleep(0.3)
        for program in ("pipewire", "wireplumber", "pipewire-pulse"):
            self.procs.append(subprocess.Popen([program], env=self.env, stdout=log, stderr=log))
            time.sleep(0.5)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env,
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        for _ in range(50):  # the session manager makes the sink known to the server
            if subprocess.run(["pactl", "set-default-sink", "nullsink"], env=self.env,
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        self.pid = self.procs[-1].pid  # the PulseAudio server, whose CPU is reported

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self.procs = []
