/*
 * kvxio: device access for display-processor chips and HDMI-to-USB capture bridges.
 *
 * Plain C interface (C99 and C++). Call order: initialize, setPort or setDevice, openPort
 * (device commands open the port themselves), register and device-command calls, closePort,
 * uninitialize. Every status-returning function returns one of the KVXIO_* codes below; no
 * function returns text. Functions are meant to be called from one host thread at a time.
 */
#ifndef KVXIO_H
#define KVXIO_H

#include <stdint.h>

#if defined(KVXIO_BUILDING_LIBRARY)
#define KVXIO_API __attribute__((visibility("default")))
#else
#define KVXIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. 6, 12 and 13 are not used; codes are never combined. */
enum {
    KVXIO_OK = 0,
    KVXIO_INIT_FAILED = 1,     /* initialize: no facade, or the chip database failed */
    KVXIO_NOT_INITIALIZED = 2, /* the library is not initialised */
    KVXIO_PORT_NOT_OPEN = 3,   /* isOpen: the port is not open */
    KVXIO_NO_MATCH = 4,        /* setPort/setDevice: bad port type or no device matched */
    KVXIO_OPEN_FAILED = 5,     /* opening the port failed */
    KVXIO_CONNECT_FAILED = 7,  /* connecting to the chip failed */
    KVXIO_READ_FAILED = 8,     /* register read failed */
    KVXIO_WRITE_FAILED = 9,    /* register write failed */
    KVXIO_COMMAND_FAILED = 10, /* device command failed; short HDCP key buffer */
    KVXIO_BURN_FAILED = 11,    /* the burn method reported failure */
    KVXIO_FILE_ERROR = 14,     /* empty path, missing or unreadable file, failed image build */
    KVXIO_MCU_FAILED = 15,     /* the external MCU reported failure */
    KVXIO_NO_BURN_METHOD = 16, /* no burn method is available */
    KVXIO_EDID_SIZE = 17,      /* EDID table size not a multiple of 32 (or outside the area) */
    KVXIO_GPIO_FAILED = 18,
    KVXIO_LSADC_FAILED = 19,
    KVXIO_PWM_FAILED = 20,
    KVXIO_RESTORE_FAILED = 21
};

/* ---- Lifecycle ---------------------------------------------------------------------------- */

/* Installs the crash handler and creates the library's facade; later calls only count up.
 * 0, or 1 when initialisation failed (also when it stopped on an unexpected error). */
KVXIO_API int32_t initialize(void);
/* Releases every burn method, counts down and releases the facade at zero. 0; 1 when the release
 * stopped on an unexpected error. */
KVXIO_API int32_t uninitialize(void);

/* ---- Device selection and connection -------------------------------------------------------- */

/* Selects a capture device. portType must be 2 (USB video-class extension unit), else 4 at once.
 * name: empty (the first listed device), a serial number, a text holding "PORT<n>" (the device on
 * USB port n) or a device name; serial numbers and names compare without regard to case.
 * Prints "Connect '<name>'..." on success. 0; 4 when nothing matched (or on an unexpected error);
 * 2 without initialize. Strings are UTF-8; NULL counts as the empty text. */
KVXIO_API int32_t setPort(int32_t portType, const char *name);
/* Selects the first capture device that meets every given criterion: the serial number and the
 * name when not empty (compared without regard to case), the vendor and product id when 0 or more.
 * Results as setPort. */
KVXIO_API int32_t setDevice(const char *serialNumber, const char *deviceName, int32_t vendorId,
                            int32_t productId);
/* Opens the selected device. 0 when it is open afterwards; 5 when opening failed; 2. */
KVXIO_API int32_t openPort(void);
/* Closes the device when it is open. 0; 3 when closing stopped on an unexpected error; 2. */
KVXIO_API int32_t closePort(void);
/* 0 when the device is open; 3 when it is not (or on an unexpected error); 2. */
KVXIO_API int32_t isOpen(void);

/* ---- Register bus and logging --------------------------------------------------------------- */

/* Reads the 32-bit register at address into *value. 0; 8 when the read failed (*value is then
 * 0xDEADDEAD); 2. */
KVXIO_API int32_t readLbus(uint32_t address, uint32_t *value);
/* Writes the 32-bit register at address. 0; 9 when the write failed; 2. */
KVXIO_API int32_t writeLbus(uint32_t address, uint32_t value);
/* Bit 0 set: starts the port log (a fresh one) unless it already runs; clear: stops it. Other
 * bits are ignored; does nothing before initialize. */
KVXIO_API void enableLog(int32_t flags);
/* Reads / writes a register while the device is in its rescue (upgrade) mode, through the burn
 * method. They work only after a burn function has run since the last uninitialize (before that
 * the read gives 8 and the write 9). 0; 8 / 9 when the access failed; 16 without a burn method;
 * 2 without initialize. */
KVXIO_API int32_t rescueReadLbus(uint32_t address, uint32_t *value);
KVXIO_API int32_t rescueWriteLbus(uint32_t address, uint32_t value);

/* ---- Burning and versions ------------------------------------------------------------------- */

/* Host callbacks of a burn, called on the burning thread: the overall progress in percent
 * (0 to 100, never going down); one log message (UTF-8, length bytes, also NUL-terminated);
 * "the device is ready to take the packages". Every burn clears all three when it ends, so set
 * them again before each burn. NULL means none. */
typedef void (*kvxio_progress_callback)(float percent);
typedef void (*kvxio_log_callback)(const char *text, int32_t length);
typedef void (*kvxio_before_burn_callback)(void);

/* One further file of burnMultiFiles2: a package type and a path. */
typedef struct kvxio_file_record {
    int32_t type;
    const char *file;
} kvxio_file_record;

/* Package types of the multi-file burns. */
enum {
    KVXIO_PACKAGE_SW_CFG = 0,
    KVXIO_PACKAGE_USER_DEFAULT = 1,
    KVXIO_PACKAGE_EDID_FLASH = 2,
    KVXIO_PACKAGE_USB_INFO = 3,
    KVXIO_PACKAGE_USB_DT_HS = 4,
    KVXIO_PACKAGE_USB_DT_SS = 5,
    KVXIO_PACKAGE_USB_DT_SSP = 6,
    KVXIO_PACKAGE_CUSTOMER_VER = 7
};

/* Burns an upgrade image file into the selected device; blocks until the burn ends. Paths are in
 * the local 8-bit encoding; NULL counts as the empty path. 0; 14 for an empty path, a missing
 * file or one that fails to open (that prints "[<function>]Fail to open '<path>'!");
 * 16 without a burn method; 11 when the burn failed (the log callback tells why); 2. */
KVXIO_API int32_t burnToFlash(const char *path, kvxio_progress_callback progress);
KVXIO_API int32_t burnToFlashWithLog(const char *path, kvxio_progress_callback progress,
                                     kvxio_log_callback log);
/* Burns an HDCP key file (wrapped into a one-package image). Results as burnToFlash. */
KVXIO_API int32_t burnHDCP(const char *path);
/* Builds an image from count files, each a package type and a path (the first pair, then
 * count - 1 further pairs as variable arguments of types int32_t and const char *), and burns it.
 * 14 when the image cannot be built; else results as burnToFlash. */
KVXIO_API int32_t burnMultiFiles(int32_t count, kvxio_progress_callback progress, int32_t type,
                                 const char *path, ...);
/* The same with the further count - 1 pairs in an array (NULL: none). */
KVXIO_API int32_t burnMultiFiles2(int32_t count, kvxio_progress_callback progress, int32_t type,
                                  const char *path, const kvxio_file_record *records);
/* Copies the CUSTOMER_VER package of an image file into output, which must have room for
 * KVXIO_CUSTOMER_VERSION_SIZE (4096) bytes; no more is ever written. Works without initialize.
 * 0; 14 as burnToFlash; 11 when the image has no such package, it is empty or larger than 4096
 * bytes (output untouched), or output is NULL; 16. */
enum { KVXIO_CUSTOMER_VERSION_SIZE = 4096 };
KVXIO_API int32_t Get_Customer_version(const char *path, char *output);
/* Fills the 16-byte HDCP version record from the bytes of a key file: the fields at 32, 36,
 * 1056, 1060, 3120 and 3124 as far as they lie wholly inside size (others read 0), byte 15 zero.
 * Works without initialize. 0; 10 for a size below 1023 or a NULL pointer. */
KVXIO_API int32_t Get_HDCP_Version_ByFile(const uint8_t *bytes, uint16_t size, uint8_t *output);
/* Sets the callback the next burn calls once the device is ready; nothing before initialize. */
KVXIO_API void setBeforeBurnCallBack(kvxio_before_burn_callback callback);

/* ==== Device commands ======================================================================
 *
 * Each function sends one numbered command (some a run of them) to the capture bridge's
 * firmware; the comment gives the command number. They open the port themselves when it is
 * closed. Results: 0; 2 without initialize; 5 when the port failed to open; 10 when the command
 * failed (also for a NULL pointer where data is needed); and the codes named per function.
 * An output is written only on success. Multi-byte values travel little-endian.
 *
 * Forms used below:
 * - Get...(*value): a value of the pointer's width from reply offset 0 unless another is named.
 * - Set...(value) / (on): the value as the request; "on" is sent as u32 1 when not 0, else 0.
 * - (const void *data): that many bytes of data are sent unchanged; (void *data): that many
 *   bytes of the reply are copied out. Their layouts are the firmware's.
 * - status byte: reply byte 0 is a status: 0 gives the function's own failure code, 1 success
 *   (with a value from offset 1), any other 0 without a value.
 * - Texts: the reply holds a u32 length and the text (at most 508 bytes); no NUL is added.
 *   bounded text: copies min(length, size) bytes and stores that count in *length.
 *   whole text: copies the reply's text, at most KVXIO_WHOLE_TEXT_CAPACITY bytes.
 *   counted text: asks for at most min(size, 64) bytes; returns the count copied (at most
 *   size), or -1 for any failure (also before initialize).
 */

/* The most bytes a whole-text function (AT_USB_Get_VendorID, AT_USB_Get_ProductID) writes. */
#define KVXIO_WHOLE_TEXT_CAPACITY 64

KVXIO_API int32_t AT_SetHDMI_HDCP_OnOff(int32_t on);                     /* 3 */
KVXIO_API int32_t AT_Audio_Get_HdmiRX_AudioFormat(uint8_t *value);       /* 4 */
KVXIO_API int32_t AT_Audio_Get_DPRX_AudioFormat(uint32_t *value);        /* 5 */
KVXIO_API int32_t AT_Audio_Get_HdmiRX_AudioSamplingRate(uint8_t *value); /* 6 */
KVXIO_API int32_t AT_Audio_Get_DPRX_AudioSamplingRate(uint8_t *value);   /* 7 */
KVXIO_API int32_t AT_Audio_Set_ADC_OnOff(int32_t on);                    /* 8 */
KVXIO_API int32_t AT_Audio_Set_DACHP_OnOff(int32_t on);                  /* 9 */
KVXIO_API int32_t AT_Audio_Set_ADC_VolumeGain(uint32_t value);           /* 10 */
KVXIO_API int32_t AT_Audio_Get_ADC_VolumeGain(uint16_t *value);          /* 11 */
KVXIO_API int32_t AT_Audio_Set_HdmiDPRX_VolumeGain(uint32_t value);      /* 12 */
KVXIO_API int32_t AT_Audio_Get_HdmiDPRX_VolumeGain(uint16_t *value);     /* 13 */
KVXIO_API int32_t AT_Audio_Set_UAC_VolumeGain(uint32_t value);           /* 16 */
KVXIO_API int32_t AT_Audio_Get_UAC_VolumeGain(uint16_t *value);          /* 17 */
KVXIO_API int32_t AT_Get_UVC_Name(char *buffer, uint32_t size,
                                  uint32_t *length); /* 19, bounded text */
KVXIO_API int32_t AT_Get_UAC_Name(char *buffer, uint32_t size,
                                  uint32_t *length);                  /* 21, bounded text */
KVXIO_API int32_t AT_USB_Get_VendorID(char *buffer);                  /* 23, whole text */
KVXIO_API int32_t AT_USB_Get_ProductID(char *buffer);                 /* 25, whole text */
KVXIO_API int32_t AT_UVC_Set_HDR_P010_OnOff(uint8_t value);           /* 29 */
KVXIO_API int32_t AT_UVC_Set_HDR_NV12_OnOff(uint8_t value);           /* 30 */
KVXIO_API int32_t AT_HDR2SDR_OnOff(uint8_t value);                    /* 31 */
KVXIO_API int32_t AT_Audio_Set_UacOut2_MixerSource(const void *data); /* 38, sends 2 bytes */
KVXIO_API int32_t AT_Audio_Get_UacOut2_MixerSource(uint16_t *value);  /* 39 */
KVXIO_API int32_t AT_Audio_Set_DACHP_MixerSource(const void *data);   /* 40, sends 2 bytes */
KVXIO_API int32_t AT_Audio_Get_DACHP_MixerSource(uint16_t *value);    /* 41 */
KVXIO_API int32_t AT_Audio_Set_I2SOut_MixerSource(const void *data);  /* 42, sends 2 bytes */
KVXIO_API int32_t AT_Audio_Get_I2SOut_MixerSource(uint16_t *value);   /* 43 */
KVXIO_API int32_t AT_Audio_Set_UacOut1_Mute(uint8_t value);           /* 44 */
KVXIO_API int32_t AT_Audio_Get_UacOut1_Mute(uint8_t *value);          /* 45 */
KVXIO_API int32_t AT_Audio_Set_UacOut2_Mute(uint8_t value);           /* 46 */
KVXIO_API int32_t AT_Audio_Get_UacOut2_Mute(uint8_t *value);          /* 47 */
KVXIO_API int32_t AT_Audio_Set_DACHP_Mute(uint8_t value);             /* 48 */
KVXIO_API int32_t AT_Audio_Get_DACHP_Mute(uint8_t *value);            /* 49 */
KVXIO_API int32_t AT_Audio_Set_I2SOut_Mute(uint8_t value);            /* 50 */
KVXIO_API int32_t AT_Audio_Get_I2SOut_Mute(uint32_t *value);          /* 51 */
KVXIO_API int32_t AT_Input_Source_Switch(const void *data);           /* 52, sends 1 bytes */
KVXIO_API int32_t AT_Get_Current_Input_Source(uint8_t *value);        /* 53 */
KVXIO_API int32_t AT_HdmiRX_Get_Cable_Connect(uint32_t *value);       /* 54 */
KVXIO_API int32_t AT_HdmiRX_GetRawTimingInfo(void *data);             /* 55, 40 bytes */
KVXIO_API int32_t AT_HdmiRX_Get_VideoStable(uint32_t *value);         /* 56 */
KVXIO_API int32_t AT_HdmiRX_Get_VIC(uint32_t *value);                 /* 60 */
KVXIO_API int32_t AT_USB_Get_Host_Protocol(uint32_t *value);          /* 64 */
KVXIO_API int32_t AT_HdmiTX_Get_HPD_Status(uint32_t *value);          /* 65 */
KVXIO_API int32_t AT_HdmiTX_Get_VRR(uint32_t *value);                 /* 66 */
KVXIO_API int32_t AT_HdmiTX_Get_EDID_Valid(uint8_t *value);           /* 67 */
KVXIO_API int32_t AT_UVC_Get_Output_Timing(void *data);               /* 68, 12 bytes */
KVXIO_API int32_t AT_UVC_Get_VideoFormat(uint8_t *value);             /* 69 from offset 12 */
KVXIO_API int32_t AT_UVC_Get_Err_Status(uint8_t *value);              /* 70 */
KVXIO_API int32_t AT_PWM_Set_Freq_cmd(const void *data);   /* 71, sends 6 bytes, status byte */
KVXIO_API int32_t AT_PWM_Set_Duty_cmd(const void *data);   /* 73, sends 6 bytes, status byte */
KVXIO_API int32_t AT_HdmiRX_Get_SPD(void *data);           /* 75, 28 bytes */
KVXIO_API int32_t AT_USB_Get_PowerStatus(uint32_t *value); /* 76 */
KVXIO_API int32_t AT_EDID_Set_EDID_mode(uint32_t value);   /* 77 */
KVXIO_API int32_t AT_EDID_Get_EDID_mode(uint8_t *value);   /* 78 */
KVXIO_API int32_t AT_USB_Get_SerialNum(char *buffer, uint32_t size,
                                       uint32_t *length);                /* 80, bounded text */
KVXIO_API int32_t AT_Flash_Set_CustomerProprietary(const void *data);    /* 81, sends 32 bytes */
KVXIO_API int32_t AT_Flash_Get_CustomerProprietary(void *data);          /* 82, 32 bytes */
KVXIO_API int32_t AT_EDID_Flash_Set_Default_table(uint8_t value);        /* 85 */
KVXIO_API int32_t AT_EDID_Flash_Get_Default_table(uint8_t *value);       /* 86 */
KVXIO_API int32_t AT_USB_Get_iManufacturer(char *buffer, uint32_t size); /* 95, counted text */
KVXIO_API int32_t AT_USB_Get_iProduct(char *buffer, uint32_t size);      /* 97, counted text */
KVXIO_API int32_t AT_System_Get_HDRmetadata_cmd(void *data);             /* 101, 30 bytes */
KVXIO_API int32_t AT_Audio_Set_HPOUTgain(const void *data);              /* 102, sends 2 bytes */
KVXIO_API int32_t AT_Audio_Get_HPOUTgain(uint16_t *value);               /* 103 */
KVXIO_API int32_t AT_UAC_Get_UAC_OUT2_Name(char *buffer, uint32_t size); /* 106, counted text */
KVXIO_API int32_t AT_UAC_Get_UAC_IN_Name(char *buffer, uint32_t size);   /* 108, counted text */
KVXIO_API int32_t AT_USB_Get_VID_PID_By_Speed(void *data); /* 110, 12 bytes from offset 4 */
KVXIO_API int32_t AT_HdmiRX_Set_HPD(uint8_t value);        /* 111 */
KVXIO_API int32_t AT_Audio_Set_PartyChat_GameSound_VolumeGain(uint16_t value);  /* 112 */
KVXIO_API int32_t AT_Audio_Get_PartyChat_GameSound_VolumeGain(uint16_t *value); /* 113 */
KVXIO_API int32_t AT_Hdmi_Get_HDCP_Mode(uint8_t *value);                        /* 114 */
KVXIO_API int32_t AT_Audio_Get_PartyChat_Status(uint8_t *value);                /* 115 */
KVXIO_API int32_t AT_Audio_Get_ADC_OnOff(uint8_t *value);                       /* 116 */
KVXIO_API int32_t AT_Audio_Get_DACHP_OnOff(uint8_t *value);                     /* 117 */
KVXIO_API int32_t AT_HDR2SDR_Status(uint32_t *value);                           /* 118 */
KVXIO_API int32_t AT_Get_Customer_Ver(void *data);                              /* 119, 128 bytes */
KVXIO_API int32_t AT_Get_Rescue_Ver(uint32_t *value);                           /* 120 */
KVXIO_API int32_t AT_Get_ColorImetry(uint8_t selector,
                                     uint8_t *value);   /* 121, sends (selector, 0) */
KVXIO_API int32_t AT_Set_ColorImetry(const void *data); /* 122, sends 2 bytes */
KVXIO_API int32_t AT_Get_ColorRange(uint8_t selector,
                                    uint8_t *value);            /* 123, sends (selector, 0) */
KVXIO_API int32_t AT_Set_ColorRange(const void *data);          /* 124, sends 2 bytes */
KVXIO_API int32_t AT_Get_HdmiRX_VTEM(void *data);               /* 125, 10 bytes */
KVXIO_API int32_t AT_Get_HDCP_Version(void *data);              /* 126, 16 bytes */
KVXIO_API int32_t AT_Timing_Switch_Test(uint8_t value);         /* 131 */
KVXIO_API int32_t AT_Get_HdmiRX_Video_Vfreq(uint32_t *value);   /* 134 */
KVXIO_API int32_t AT_Get_RX_TX_HDCP_Version(uint16_t *value);   /* 138 */
KVXIO_API int32_t AT_USB_Get_CDC_OnOff(uint32_t *value);        /* 139, reply byte 4 widened */
KVXIO_API int32_t AT_USB_Get_Link_State_Count(uint32_t *value); /* 140, reply byte 4 widened */
KVXIO_API int32_t AT_USB_Get_Force_Speed(uint32_t *value);      /* 141, reply byte 4 widened */
KVXIO_API int32_t AT_Get_Chip_Id(uint32_t *value);              /* 143 */
KVXIO_API int32_t AT_Get_HdmiRX_AVI_Infoframe(void *data);      /* 146, 29 bytes */
KVXIO_API int32_t AT_Get_HdmiRX_Bit_Error(uint64_t *value);     /* 147 */

/* 35: clears size bytes of buffer (size clamped to 0..512), then copies size reply bytes. */
KVXIO_API int32_t AT_Get_System_Info(void *buffer, int32_t size);
/* 37: the device reboots; no answer counts as success (10 becomes 0). */
KVXIO_API int32_t AT_Set_System_Reboot(void);
/* 79: sends u32 n = min(length, 64) and n bytes of the serial number, zero-filled to 128. */
KVXIO_API int32_t AT_USB_Set_SerialNum(const void *serial, uint32_t length);
/* 104: sends u32 1 and the byte; on success the port is closed (the next command reopens it). */
KVXIO_API int32_t AT_USB_CDC_OnOff(uint8_t on);
/* 142: sends u32 1 and u32 speed. */
KVXIO_API int32_t AT_USB_Set_Force_Speed(uint32_t speed);
/* 72, 74: record is 6 bytes, packed: u16 channel (sent), u32 value (stored on success).
 * Status byte; 0 gives 20. */
KVXIO_API int32_t AT_PWM_Get_Freq_cmd(void *record);
KVXIO_API int32_t AT_PWM_Get_Duty_cmd(void *record);
/* 90: sends (a, b); status byte, 0 gives 18; the value is reply byte 1. */
KVXIO_API int32_t AT_GPIO_Get_Param(uint8_t a, uint8_t b, uint8_t *value);
/* 91: sends (a, b, c); status byte, 0 gives 18. */
KVXIO_API int32_t AT_GPIO_Set_Param(uint8_t a, uint8_t b, uint8_t c);
/* 92: sends the channel; status byte, 0 gives 19; the value is reply byte 1. */
KVXIO_API int32_t AT_LSADC_Get_Param(uint8_t channel, uint8_t *value);
/* 93: status byte, 0 gives 21. */
KVXIO_API int32_t AT_RestoreToDefault(void);

/* EDID tables. Sizes must be multiples of 32, else 17 before anything else (also before
 * initialize). Transfers go in chunks of 128 bytes (a size of 0 is one empty chunk) and stop at
 * the first failed chunk; the chunks before it stay in the buffer.
 * 84: the seven 512-byte tables in the bridge's flash (3584 bytes), from table index on. */
KVXIO_API int32_t AT_EDID_Flash_Get_table(uint32_t index, uint8_t *buffer, uint16_t size);
/* Reads the whole flash area (28 commands 84), puts the table at (index mod 256) x 512 and
 * burns the area as the package "EDID_Flash". 17 also when the table would reach past the
 * 3584-byte area; 11 when the burn failed, 16 without burn method; nothing is burned when the
 * read fails. */
KVXIO_API int32_t AT_EDID_Flash_Set_table(uint32_t index, const uint8_t *table, uint16_t size);
/* 87, 88: the DDC receiver table; 89: the transmitter table. */
KVXIO_API int32_t AT_EDID_DDC_Set_RX_table(uint16_t size, const uint8_t *table);
KVXIO_API int32_t AT_EDID_DDC_Get_RX_table(uint16_t size, uint8_t *buffer);
KVXIO_API int32_t AT_EDID_Get_TX_table(uint16_t size, uint8_t *buffer);

/* External microcontroller behind the bridge (commands 27 and 28, over the bridge's I2C
 * channel). The two header bytes and the data are the microcontroller's own. Reply status 0
 * gives 15. A request that does not fit the channel's frame gives 10 without sending: n above
 * 135 (read) or 137 (write), and n = 116 (read) or 118 (write).
 * 27: sends (first, second, u16 n, n data bytes, u16 m); on status 1 copies m bytes to out. */
KVXIO_API int32_t AT_System_Get_ExternalMCU_cmd(uint8_t first, uint8_t second, uint16_t n,
                                                const void *data, uint16_t m, void *out);
/* 28: sends (first, low byte of second, u16 n, n data bytes). */
KVXIO_API int32_t AT_System_Send_ExternalMCU_cmd(uint8_t first, uint32_t second, uint16_t n,
                                                 const void *data);

/* Commands of class 2 (their numbers are not those of the class-1 commands of the same names). */
KVXIO_API int32_t AT2_Get_Customer_Ver_Example(void *data);                 /* 0, 128 bytes */
KVXIO_API int32_t AT2_EDID_Flash_Set_Default_table_Example(uint8_t value);  /* 2 */
KVXIO_API int32_t AT2_EDID_Flash_Get_Default_table_Example(uint8_t *value); /* 3 */

#ifdef __cplusplus
}
#endif

#endif /* KVXIO_H */
