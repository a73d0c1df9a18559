#!/usr/bin/env python3
# Writes the sysfs fixture tree (tests/data/sysfs) the capture-device backend tests list:
# a camera with capture and metadata nodes and the extension unit, one without a serial
# number behind a hub, and one without the extension unit two hubs down on bus 2; and the ttys
# the serial port's driver lookup reads: a USB serial converter (ttyUSB0, its driver module
# versioned), a USB modem-class port (ttyACM0, module without version) and a built-in UART.
import os, shutil, struct
here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, 'sysfs')
shutil.rmtree(root, ignore_errors=True)
guid = bytes([0xC7,0x73,0x10,0x96,0xF7,0x49,0xF2,0x44,0xAB,0x42,0xE9,0x40,0x40,0x59,0x40,0xC2])
other = bytes(range(16))

def dev(vid, pid):
    return bytes([18,1,0x00,0x02,0xEF,0x02,0x01,64]) + struct.pack('<HHH', vid, pid, 0x0100) + bytes([1,2,3,1])

def iface(num, cls, sub):
    return bytes([9,4,num,0,0,cls,sub,0,0])

def xu(unit, g):
    # bLength, CS_INTERFACE, VC_EXTENSION_UNIT, bUnitID, guid, bNumControls, bNrInPins,
    # baSourceID, bControlSize, bmControls, iExtension
    return bytes([28,0x24,0x06,unit]) + g + bytes([8,1,1,3,0xFF,0xFF,0xFF,0])

def blob(vid, pid, with_xu):
    body = bytes([8,0x0B,0,2,0x0E,0x03,0,0])                              # interface association
    body += iface(0,0x0E,0x01)                                            # VideoControl
    body += bytes([13,0x24,0x01,0x10,0x01,0x40,0,0x00,0x6C,0xDC,0x02,1,1]) # VC header
    body += bytes([18,0x24,0x02,1,0x01,0x02,0,0,0,0,0,0,0,0,0,3,0,0])     # camera terminal
    body += xu(4, other)                                                  # another extension unit
    if with_xu:
        body += xu(6, guid)
    body += bytes([7,5,0x83,3,16,0,6])                                    # interrupt endpoint
    body += iface(1,0x0E,0x02)                                            # VideoStreaming
    # a streaming class descriptor with subtype 6 that carries the GUID bytes: not a unit
    body += bytes([27,0x24,0x06,9]) + guid + bytes([0]*7)
    cfg = bytes([9,2]) + struct.pack('<H', 9 + len(body)) + bytes([2,1,0,0x80,250])
    return dev(vid, pid) + cfg + body

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())

def usb_device(path, vid, pid, serial, product, with_xu, nodes):
    d = os.path.join(root, 'devices/pci0000:00/0000:00:14.0', path)
    write(f'{d}/idVendor', '%04x\n' % vid)
    write(f'{d}/idProduct', '%04x\n' % pid)
    if serial is not None:
        write(f'{d}/serial', serial + '\n')
    if product is not None:
        write(f'{d}/product', product + '\n')
    write(f'{d}/descriptors', blob(vid, pid, with_xu))
    name = os.path.basename(path)
    intf = f'{d}/{name}:1.0'
    write(f'{intf}/bInterfaceNumber', '00\n')
    classdir = os.path.join(root, 'class/video4linux')
    os.makedirs(classdir, exist_ok=True)
    for node, index in nodes:
        n = f'{intf}/video4linux/{node}'
        write(f'{n}/index', f'{index}\n')
        write(f'{n}/name', (product or 'video') + '\n')
        os.symlink(f'../../../{name}:1.0', f'{n}/device')
        os.symlink(os.path.relpath(n, classdir), os.path.join(classdir, node))

usb_device('usb1/1-3', 0x1234, 0x5678, 'KV#SN\\0042', "Cam'A Capture", True, [('video0',0), ('video1',1)])
usb_device('usb1/1-4/1-4.2', 0x1234, 0x9999, None, 'NoSerial Cam', True, [('video2',0), ('video3',1)])
usb_device('usb2/2-1/2-1.4/2-1.4.3', 0x0bda, 0x5842, 'XU-LESS', 'Plain Cam', False, [('video10',0), ('video11',1)])

def link(path, target):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(os.path.relpath(target, os.path.dirname(path)), path)

def tty(name, device_dir):
    node = f'{device_dir}/tty/{name}'
    link(f'{node}/device', device_dir)
    write(f'{node}/dev', '188:0\n')
    link(os.path.join(root, 'class/tty', name), node)

def driver(device_dir, bus, name, version):
    d = os.path.join(root, 'bus', bus, 'drivers', name)
    write(f'{d}/uevent', '')  # git keeps no empty folder
    link(f'{device_dir}/driver', d)
    if version is not False:
        m = os.path.join(root, 'module', name)
        write(f'{m}/uevent', '')
        if version is not None:
            write(f'{m}/version', version + '\n')
        if not os.path.islink(f'{d}/module'):
            link(f'{d}/module', m)

def usb_serial(path, vid, pid, product, maker):
    d = os.path.join(root, 'devices/pci0000:00/0000:00:14.0', path)
    write(f'{d}/idVendor', '%04x\n' % vid)
    write(f'{d}/idProduct', '%04x\n' % pid)
    write(f'{d}/product', product + '\n')
    write(f'{d}/manufacturer', maker + '\n')
    intf = f'{d}/{os.path.basename(path)}:1.0'
    write(f'{intf}/bInterfaceNumber', '00\n')
    return intf

intf = usb_serial('usb1/1-5', 0x1a2b, 0x0001, 'USB Serial Converter', 'Acme Devices')
port = f'{intf}/ttyUSB0'
os.makedirs(port, exist_ok=True)
driver(port, 'usb-serial', 'acme_sio', '1.6.0')
tty('ttyUSB0', port)
intf = usb_serial('usb1/1-6', 0x1a2b, 0x0002, 'Debug Bridge', 'Kvx Labs')
driver(intf, 'usb', 'cdc_acm', None)
tty('ttyACM0', intf)
uart = os.path.join(root, 'devices/platform/serial8250')
write(f'{uart}/uevent', '')
driver(uart, 'platform', 'serial8250', False)
tty('ttyS0', uart)
