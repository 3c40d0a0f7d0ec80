/* A small Cortex-M3 program that exercises the virtual board's core: exception
 * entry and return, priorities, nesting and tail-chaining, SysTick, the USART
 * and the guards. The host test selects a case by writing `test_mode`. It runs
 * from the internal 8 MHz oscillator. */
#include <stdint.h>

#define REG(address) (*(volatile uint32_t*)(address))
#define NVIC_ISER0 REG(0xE000E100u)
#define NVIC_ISPR0 REG(0xE000E200u)
#define NVIC_IPR(n) (*(volatile uint8_t*)(0xE000E400u + (n)))
#define SCB_ICSR REG(0xE000ED04u)
#define SCB_SHPR3 REG(0xE000ED20u)
#define SCB_CCR REG(0xE000ED14u)
#define SCB_SHCSR REG(0xE000ED24u)
#define SCB_CFSR REG(0xE000ED28u)
#define SCB_HFSR REG(0xE000ED2Cu)
#define SCB_BFAR REG(0xE000ED38u)
#define SYST_CSR REG(0xE000E010u)
#define SYST_RVR REG(0xE000E014u)
#define SYST_CVR REG(0xE000E018u)
#define RCC_APB2ENR REG(0x40021018u)
#define GPIOA_CRH REG(0x40010804u)
#define USART1_SR REG(0x40013800u)
#define USART1_DR REG(0x40013804u)
#define USART1_BRR REG(0x40013808u)
#define USART1_CR1 REG(0x4001380Cu)
#define GPIOA_CRH_ REG(0x40010804u)
#define GPIOB_CRH REG(0x40010C04u)
#define GPIOB_ODR REG(0x40010C0Cu)
#define TIM1_BASE 0x40012C00u
#define TIM1_CR1 REG(TIM1_BASE + 0x00)
#define TIM1_DIER REG(TIM1_BASE + 0x0C)
#define TIM1_SR REG(TIM1_BASE + 0x10)
#define TIM1_EGR REG(TIM1_BASE + 0x14)
#define TIM1_RCR REG(TIM1_BASE + 0x30)
#define TIM1_CCMR1 REG(TIM1_BASE + 0x18)
#define TIM1_CCER REG(TIM1_BASE + 0x20)
#define TIM1_ARR REG(TIM1_BASE + 0x2C)
#define TIM1_CCR1 REG(TIM1_BASE + 0x34)
#define TIM1_CCR2 REG(TIM1_BASE + 0x38)
#define TIM1_BDTR REG(TIM1_BASE + 0x44)
#define RCC_APB1ENR REG(0x4002101Cu)
#define RCC_CSR REG(0x40021024u)
#define IWDG_KR REG(0x40003000u)
#define IWDG_PR REG(0x40003004u)
#define IWDG_RLR REG(0x40003008u)
#define IWDG_SR REG(0x4000300Cu)
#define PWR_CR REG(0x40007000u)
#define PWR_CSR REG(0x40007004u)
#define DBGMCU_IDCODE REG(0xE0042000u)
#define DBGMCU_CR REG(0xE0042004u)
#define TIM3_BASE 0x40000400u
#define TIM3_CR1 REG(TIM3_BASE + 0x00)
#define TIM3_DIER REG(TIM3_BASE + 0x0C)
#define TIM3_SR REG(TIM3_BASE + 0x10)
#define TIM3_ARR REG(TIM3_BASE + 0x2C)
#define FLASH_ACR REG(0x40022000u)
#define SCB_CCR REG(0xE000ED14u)
#define SCB_DEMCR REG(0xE000EDFCu)
#define DWT_CTRL REG(0xE0001000u)
#define DWT_CYCCNT REG(0xE0001004u)
#define ADC1_BASE 0x40012400u
#define ADC1_CR1 REG(ADC1_BASE + 0x04)
#define ADC1_CR2 REG(ADC1_BASE + 0x08)
#define ADC1_SMPR2 REG(ADC1_BASE + 0x10)
#define ADC1_SQR3 REG(ADC1_BASE + 0x34)
#define ADC1_DR REG(ADC1_BASE + 0x4C)

extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss, _estack, _sstack;
extern int check_registers(uint32_t rounds);
extern void time_sequence(volatile uint32_t out[4]);
extern uint32_t tim3_flag_after_18(void);
extern uint32_t tim3_flag_after_19(void);
extern void time_exception(volatile uint32_t out[2], uint32_t irqs);
extern void wait_in_blocks(uint32_t rounds);
extern void frame_probe(void);
extern void split_probe(volatile uint32_t* r4_at_end);
extern const char split_probe_adds[];
void Irq3_Handler(void);
void Irq4_Handler(void);
void Irq6_Handler(void);
void Irq7_Handler(void);
void Irq8_Handler(void);
void Tim3_Handler(void);
void Irq9_Handler(void);
void Adc_Handler(void);

volatile uint32_t test_mode;
volatile uint32_t ticks;
volatile uint32_t systick_started;
volatile uint32_t order[8];
volatile uint32_t order_count;
volatile uint32_t mask_counts[5]; /* mode 43: order_count after each step */
volatile uint32_t nested_in_irq2;
volatile uint32_t sp_in_irq2;
volatile uint32_t register_errors;
volatile uint32_t done;
volatile int16_t signed_value = -1234;
volatile uint32_t recursion_depth;
volatile uint32_t new_ccr1;
volatile uint32_t csr_at_boot;
volatile uint32_t idcode;
volatile uint32_t pwr_csr;
volatile uint32_t iwdg_started;
/* What the fault handlers saw; fault_skip steps over the faulting instruction,
 * fault_fix_thumb sets the stacked Thumb bit, fault_again faults inside the handler. */
volatile uint32_t fault_count, fault_ipsr, fault_cfsr, fault_hfsr, fault_bfar, fault_pc;
volatile uint32_t fault_skip, fault_fix_thumb, fault_again;
volatile uint32_t svc_count, nmi_count, invstate_reached;
volatile uint32_t dividend = 7, divisor, quotient = 1;
/* Not cleared by the start-up code: survives a reset that keeps RAM. */
__attribute__((section(".noinit"))) volatile uint32_t boots;
volatile uint32_t pwm_gap;
volatile uint32_t pb12_config = 4; /* CNF:MODE nibble of the break input */
volatile uint32_t pb12_odr;        /* its ODR bit: pull-up (1) or pull-down (0) with CNF 10 */
volatile uint32_t bdtr_seen;
volatile uint32_t stack_align_8;     /* mode 13: set CCR.STKALIGN first */
volatile uint32_t stack_frame[3];    /* mode 13: SP before, SP in the handler, stacked xPSR */
volatile uint32_t flash_wait_states; /* mode 14: FLASH_ACR LATENCY for the probes */
volatile uint32_t prefetch_off;      /* mode 14: PRFTBE clear */
volatile uint32_t exception_cycles[4];
volatile uint32_t sequence[4]; /* CYCCNT, VAL, VAL, CYCCNT around a fixed sequence */
volatile uint32_t flag_before, flag_at;
volatile uint32_t entry_return[2], tail_chain[2], handler_reads[2];
volatile uint32_t cpuid, ccr_at_reset;
volatile uint32_t tick_cycles[8]; /* mode 41: DWT_CYCCNT in the last 8 TIM1 update handlers */
volatile uint32_t byte_seen, byte_seen_at;
volatile uint32_t break_cycles[8]; /* mode 48: DWT_CYCCNT in the last 8 TIM1 break handlers */
volatile uint32_t breaks;
/* mode 44: r4 in Irq7_Handler, its return address, the first ADDS' address, r4 after the ADDS */
volatile uint32_t split_seen[4];
volatile uint32_t thread_passes;           /* mode 46: passes of the main loop that feeds the watchdog */
volatile uint32_t irq9_count;              /* mode 46: IRQ9, above SysTick's priority */
volatile uint32_t adc_result, adc_results; /* mode 47: ADC1's last result and their count */

void Reset_Handler(void);
void Default_Handler(void) {
  for (;;) {
  }
}
void SysTick_Handler(void) { ++ticks; }
/* Mode 41: the cycle of each update interrupt, the last 8 of them. */
void Tim1Up_Handler(void) {
  tick_cycles[ticks & 7u] = DWT_CYCCNT;
  ++ticks;
  TIM1_SR = 0;
  if (test_mode == 48) TIM1_DIER = 1u | (1u << 7); /* the break interrupt again */
}
/* Mode 48: the cycle of each break interrupt, the last 8 of them; the next waits for an update. */
void Tim1Brk_Handler(void) {
  break_cycles[breaks & 7u] = DWT_CYCCNT;
  ++breaks;
  TIM1_DIER = 1u;
  TIM1_SR = 0;
}

void Irq0_Handler(void) {
  order[order_count++] = 0;
  if (test_mode == 2) {
    NVIC_ISPR0 = 1u << 2; /* higher priority: pre-empts at once */
  }
}
void Irq1_Handler(void) { order[order_count++] = 1; }
void Irq9_Handler(void) { ++irq9_count; }
void Adc_Handler(void) {
  adc_result = ADC1_DR; /* clears EOC */
  ++adc_results;
}
void Irq2_Handler(void) {
  uint32_t sp;
  __asm volatile("mov %0, sp" : "=r"(sp));
  sp_in_irq2 = sp;
  nested_in_irq2 = (SCB_ICSR & (1u << 11)) == 0; /* RETTOBASE clear: another exception is active */
  order[order_count++] = 2;
}

__attribute__((used)) void record_fault(uint32_t* frame) {
  uint32_t ipsr;
  __asm volatile("mrs %0, ipsr" : "=r"(ipsr));
  fault_ipsr = ipsr;
  fault_cfsr = SCB_CFSR;
  fault_hfsr = SCB_HFSR;
  fault_bfar = SCB_BFAR;
  fault_pc = frame[6];
  ++fault_count;
  SCB_CFSR = fault_cfsr; /* write 1 to clear */
  SCB_HFSR = fault_hfsr;
  if (fault_again) __asm volatile(".short 0xde01"); /* undefined instruction inside the handler */
  if (fault_skip) frame[6] += ((*(volatile uint16_t*)frame[6] & 0xF800u) >= 0xE800u) ? 4 : 2;
  if (fault_fix_thumb) frame[7] |= 1u << 24;
}
/* Entered with SP at the exception frame (main stack, nothing pushed yet). */
__attribute__((naked)) void Fault_Handler(void) { __asm volatile("mov r0, sp\n b record_fault"); }
void Svc_Handler(void) { ++svc_count; }
void Nmi_Handler(void) { ++nmi_count; }
__attribute__((used)) void invstate_target(void) { invstate_reached = 1; }

__attribute__((section(".vectors"), used)) void (*const vectors[16 + 43])(void) = {
    (void (*)(void)) & _estack,
    Reset_Handler,
    Nmi_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    Fault_Handler,
    0,
    0,
    0,
    0,
    Svc_Handler,
    Default_Handler,
    0,
    Default_Handler,
    SysTick_Handler,
    Irq0_Handler,
    Irq1_Handler,
    Irq2_Handler,
    Irq3_Handler,
    Irq4_Handler,
    [21 ... 21] = Default_Handler,
    Irq6_Handler,
    Irq7_Handler,
    Irq8_Handler,
    Irq9_Handler,
    [26 ... 16 + 17] = Default_Handler,
    Adc_Handler,
    [16 + 19 ... 16 + 23] = Default_Handler,
    Tim1Brk_Handler,
    Tim1Up_Handler,
    [16 + 26 ... 16 + 28] = Default_Handler,
    Tim3_Handler,
    [16 + 30 ... 16 + 42] = Default_Handler,
};

/* Modes 41 and 48: USART1's receiver at 115200 bit/s and the DWT's cycle counter on. */
static void receiver_and_cycle_counter_on(void) {
  USART1_BRR = 69;
  USART1_CR1 = (1u << 13) | (1u << 2); /* UE, RE */
  SCB_DEMCR = 1u << 24;
  DWT_CTRL = 1u;
}

/* Modes 41 and 48: polls USART1 SR until a byte is received, notes it and its cycle,
   and stops TIM1. */
static void poll_for_a_byte(void) {
  while (!(USART1_SR & (1u << 5))) {
  }
  byte_seen_at = DWT_CYCCNT;
  byte_seen = USART1_DR;
  TIM1_CR1 = 0;
}

static void print(const char* text) {
  while (*text) {
    while (!(USART1_SR & 0x80u)) {
    }
    USART1_DR = (uint8_t)*text++;
  }
}

static uint32_t recurse(uint32_t n) {
  volatile uint32_t pad[16];
  pad[0] = n;
  recursion_depth = n;
  return n == 0 ? 0 : recurse(n - 1) + pad[0];
}

int main(void) {
  while (test_mode == 0) {
  }
  switch (test_mode) {
    case 1: /* SysTick: 100 us at 8 MHz, lowest priority */
      SCB_SHPR3 = 0xF0u << 24;
      SYST_RVR = 800 - 1;
      SYST_CVR = 0;
      SYST_CSR = 7;
      systick_started = 1;
      break;
    case 2: /* IRQ0 and IRQ1 at priority 4, IRQ2 at 0: order 0, 2 (nested), 1 (tail-chained) */
      NVIC_IPR(0) = 0x40;
      NVIC_IPR(1) = 0x40;
      NVIC_IPR(2) = 0x00;
      NVIC_ISER0 = 7;
      NVIC_ISPR0 = 3;
      break;
    case 3: /* console */
      RCC_APB2ENR |= (1u << 14) | (1u << 2);
      GPIOA_CRH = (GPIOA_CRH & ~0xF0u) | 0xB0u; /* PA9: alternate function push-pull */
      USART1_BRR = 69;                          /* 8 MHz / 69 = 115942 bit/s */
      USART1_CR1 = (1u << 13) | (1u << 3);
      print("hello\r\n");
      break;
    case 4: /* registers survive interrupts landing anywhere: SysTick every 37 core cycles */
      SYST_RVR = 37 - 1;
      SYST_CVR = 0;
      SYST_CSR = 7;
      register_errors = (uint32_t)check_registers(20000);
      SYST_CSR = 0;
      break;
    case 5:
      REG(0x08000100u) = 1;
      break; /* write to flash */
    case 6:
      SCB_SHCSR = 0;
      fault_again = 1;
      __asm volatile(".short 0xde00");
      break; /* lock-up */
    case 7:
      (void)recurse(1000);
      break; /* stack overflow */
    case 8:
      (void)REG(0x40013000u);
      break; /* SPI1: not modelled */
    case 9:
      NVIC_ISER0 = 1u << 5;
      NVIC_ISPR0 = 1u << 5;
      break; /* IRQ5 lands in Default_Handler */
    case 10: /* TIM1 centre-aligned PWM on PA8 (PWM1, CCR1 25) and PA9 (PWM2, CCR2 75), ARR 100;
                the break input PB12 pulled down */
      RCC_APB2ENR |= (1u << 11) | (1u << 3) | (1u << 2);
      GPIOA_CRH_ = (GPIOA_CRH_ & ~0xFFu) | 0xBBu;
      GPIOB_ODR &= ~(1u << 12);
      GPIOB_CRH = (GPIOB_CRH & ~(0xFu << 16)) | (0x8u << 16);
      TIM1_ARR = 100;
      TIM1_CCMR1 = (6u << 4) | (1u << 3) | (7u << 12) | (1u << 11);
      TIM1_CCER = 1u | (1u << 4);
      TIM1_CCR1 = 25;
      TIM1_CCR2 = 75;
      TIM1_BDTR = (1u << 15) | (1u << 14) | (1u << 13) | (1u << 12); /* MOE, AOE, BKP high, BKE */
      TIM1_EGR = 1;
      TIM1_CR1 = (1u << 5) | 1u;
      done = 1;
      for (;;) {
        if (new_ccr1 != 0) {
          TIM1_CCR1 = new_ccr1;
          new_ccr1 = 0;
        }
      }
    case 11: /* IWDG: /4, reload 99: 100 x 4 LSI periods = 10 ms at 40 kHz; DBG_IWDG_STOP */
      DBGMCU_CR = 1u << 8;
      IWDG_KR = 0x5555;
      IWDG_PR = 0;
      IWDG_RLR = 99;
      while (IWDG_SR != 0) {
      }
      IWDG_KR = 0xCCCC;
      iwdg_started = 1;
      for (;;) {
      }
    case 46: /* IWDG (10 ms, as case 11) fed by the main loop; SysTick every 100 us at the lowest
                priority; IRQ9 enabled at the highest, pended by the host */
      IWDG_KR = 0x5555;
      IWDG_PR = 0;
      IWDG_RLR = 99;
      while (IWDG_SR != 0) {
      }
      IWDG_KR = 0xCCCC;
      SCB_SHPR3 = 0xF0u << 24;
      SYST_RVR = 800 - 1;
      SYST_CVR = 0;
      SYST_CSR = 7;
      NVIC_IPR(9) = 0x00;
      NVIC_ISER0 = 1u << 9;
      iwdg_started = 1;
      for (;;) {
        IWDG_KR = 0xAAAA;
        ++thread_passes;
      }
    case 47: /* ADC1 converts channel 3 (PA3) continuously, 239.5-clock sampling: 63 us each;
                each end of conversion interrupts */
      RCC_APB2ENR |= 1u << 9;
      ADC1_SQR3 = 3;
      ADC1_SMPR2 = 7u << 9;
      ADC1_CR1 = 1u << 5; /* EOCIE */
      NVIC_ISER0 = 1u << 18;
      ADC1_CR2 = 1u | 2u; /* ADON, CONT */
      ADC1_CR2 = 1u | 2u; /* ADON written again: the first conversion starts */
      done = 1;
      for (;;) {
      }
    case 12: /* PVD at 2.9 V (PLS 7): PVDO polled */
      idcode = DBGMCU_IDCODE;
      RCC_APB1ENR |= 1u << 28;
      PWR_CR = (7u << 5) | (1u << 4);
      done = 1;
      for (;;) pwr_csr = PWR_CSR;
    case 20: /* CH1 (PWM1, CCR1 50) and CH2 (PWM2, CCR2 50 + pwm_gap) on PA8/PA9, ARR 100: at pwm_gap 0
                CH1 falls and CH2 rises in the same cycle; each count is 125 ns */
      RCC_APB2ENR |= (1u << 11) | (1u << 2);
      GPIOA_CRH_ = (GPIOA_CRH_ & ~0xFFu) | 0xBBu;
      TIM1_ARR = 100;
      TIM1_CCMR1 = (6u << 4) | (1u << 3) | (7u << 12) | (1u << 11);
      TIM1_CCER = 1u | (1u << 4);
      TIM1_CCR1 = 50;
      TIM1_CCR2 = 50 + pwm_gap;
      TIM1_EGR = 1;         /* the compare values take effect before the outputs do */
      TIM1_BDTR = 1u << 15; /* MOE */
      TIM1_CR1 = (1u << 5) | 1u;
      break;
    case 31: /* undefined instruction, UsageFault enabled */
      SCB_SHCSR = 1u << 18;
      fault_skip = 1;
      __asm volatile(".global udf_site\nudf_site: .short 0xde00");
      break;
    case 32: /* the same with UsageFault disabled: HardFault, FORCED */
      fault_skip = 1;
      __asm volatile(".global udf_site_2\nudf_site_2: .short 0xde00");
      break;
    case 33: /* load from an address nothing answers, BusFault enabled: precise, BFAR */
      SCB_SHCSR = 1u << 17;
      fault_skip = 1;
      __asm volatile("movw r1, #0x10\n movt r1, #0x6000\n.global load_site\nload_site: ldr r0, [r1]" ::: "r0", "r1");
      break;
    case 34: /* store there: imprecise, the frame returns past the store */
      SCB_SHCSR = 1u << 17;
      __asm volatile("movw r1, #0x20\n movt r1, #0x6000\n.global store_site\nstore_site: str r0, [r1]" ::: "r1");
      break;
    case 35: /* BKPT without a debugger: HardFault, DEBUGEVT */
      fault_skip = 1;
      __asm volatile(".global bkpt_site\nbkpt_site: bkpt #1");
      break;
    case 36: /* SVC taken; then SVC with PRIMASK set: HardFault, FORCED, returning past it */
      __asm volatile("svc #0");
      __asm volatile("cpsid i\n.global svc_site\nsvc_site: svc #1\n cpsie i");
      break;
    case 37: /* branch to an address with the Thumb bit clear, UsageFault enabled: INVSTATE */
      SCB_SHCSR = 1u << 18;
      fault_fix_thumb = 1;
      __asm volatile("ldr r0, =invstate_target\n bic r0, r0, #1\n blx r0" ::: "r0", "r1", "r2", "r3", "r12", "lr");
      break;
    case 38: /* division by zero: 0 without the trap, UsageFault DIVBYZERO with CCR.DIV_0_TRP */
      quotient = dividend / divisor;
      SCB_SHCSR = 1u << 18;
      SCB_CCR |= 1u << 4;
      fault_skip = 1;
      {
        uint32_t trapped;
        __asm volatile(".global div_site\ndiv_site: udiv %0, %1, %2" : "=r"(trapped) : "r"(dividend), "r"(divisor));
        (void)trapped;
      }
      break;
    case 40: /* software reset */
      REG(0xE000ED0Cu) = 0x05FA0004u;
      for (;;) {
      }
    case 39: /* NMI pended by software */
      SCB_ICSR = 1u << 31;
      break;
    case 21: /* TIM1 CH1 on PA8 and CH1N on PB13 as alternate-function outputs; the host sets the timer */
      RCC_APB2ENR |= (1u << 11) | (1u << 3) | (1u << 2);
      GPIOA_CRH_ = (GPIOA_CRH_ & ~0xFu) | 0xBu;
      GPIOB_CRH = (GPIOB_CRH & ~(0xFu << 20)) | (0xBu << 20);
      break;
    case 22: /* TIM1 break on PB12 (BKE, active high, MOE with AOE), PB12 as pb12_config and pb12_odr say */
      RCC_APB2ENR |= (1u << 11) | (1u << 3);
      GPIOB_ODR = (GPIOB_ODR & ~(1u << 12)) | (pb12_odr << 12);
      GPIOB_CRH = (GPIOB_CRH & ~(0xFu << 16)) | (pb12_config << 16);
      TIM1_BDTR = (1u << 15) | (1u << 14) | (1u << 13) | (1u << 12);
      done = 1;
      for (;;) bdtr_seen = TIM1_BDTR;
    case 15: /* IRQ6 taken with SP where nothing is mapped: its frame cannot be pushed */
    case 16: /* IRQ6 taken with SP 16 bytes above the stack's bottom: its frame goes below it */
      NVIC_ISER0 = 1u << 6;
      __asm volatile("mov sp, %0\n\tstr %1, [%2]\n1:\tb 1b"
                     :
                     : "r"(test_mode == 15 ? 0x30000000u : (uint32_t)&_sstack + 16), "r"(1u << 6), "r"(&NVIC_ISPR0)
                     : "memory");
      break;
    case 45: /* TIM3's update event during IRQ8's last block (timing.S) */
      RCC_APB1ENR |= 1u << 1;
      SCB_DEMCR = 1u << 24;
      DWT_CTRL = 1u;
      TIM3_ARR = 999;
      TIM3_DIER = 1;
      NVIC_ISER0 = (1u << 8) | (1u << 29);
      TIM3_CR1 = 1;
      NVIC_ISPR0 = 1u << 8;
      __asm volatile("dsb\n\tisb");
      break;
    case 44: /* IRQ7 pended inside a long straight block, twice */
      split_seen[2] = (uint32_t)split_probe_adds;
      NVIC_ISER0 = 1u << 7;
      split_probe(&split_seen[3]); /* a block's first run has no split points yet */
      split_probe(&split_seen[3]);
      break;
    case 13: /* exception frame alignment: IRQ6 with SP at 4 modulo 8 */
      if (stack_align_8) SCB_CCR |= 1u << 9;
      NVIC_ISER0 = 1u << 6;
      frame_probe();
      break;
    case 14: /* timing probes at FLASH_ACR LATENCY flash_wait_states */
      cpuid = REG(0xE000ED00u);
      ccr_at_reset = SCB_CCR;
      FLASH_ACR = (prefetch_off ? 0u : 0x10u) | flash_wait_states;
      SCB_DEMCR = 1u << 24;
      DWT_CTRL = 1u;
      SYST_RVR = 0x00FFFFFFu;
      SYST_CVR = 0;
      SYST_CSR = 5; /* HCLK, no interrupt */
      time_sequence(sequence);
      RCC_APB1ENR |= 1u << 1;
      TIM3_ARR = 20;
      flag_before = tim3_flag_after_18();
      TIM3_CR1 = 0;
      REG(TIM3_BASE + 0x24) = 0; /* CNT */
      TIM3_SR = 0;
      flag_at = tim3_flag_after_19();
      TIM3_CR1 = 0;
      NVIC_ISER0 = (1u << 3) | (1u << 4) | (1u << 29);
      time_exception(entry_return, 1u << 3);
      handler_reads[0] = exception_cycles[0];
      handler_reads[1] = exception_cycles[1];
      time_exception(tail_chain, (1u << 3) | (1u << 4));
      /* TIM3 update interrupt 1000 cycles after its start, landing in a loop of blocks */
      REG(TIM3_BASE + 0x24) = 0;
      TIM3_SR = 0;
      TIM3_ARR = 999;
      TIM3_DIER = 1;
      TIM3_CR1 = 1;
      wait_in_blocks(200);
      break;
    case 41: /* a loop polling USART1 SR for a received byte between TIM1 update interrupts */
      RCC_APB2ENR |= (1u << 14) | (1u << 11);
      receiver_and_cycle_counter_on();
      TIM1_ARR = 1000 - 1; /* an update every 1000 core cycles */
      TIM1_DIER = 1u;
      NVIC_ISER0 = 1u << 25;
      TIM1_CR1 = 1u;
      poll_for_a_byte();
      break;
    case 48: /* mode 41's loop while TIM1 drives PA8 (PWM1, an edge every 250 core cycles), its update
                interrupt every 4th period (RCR 3) and its break input on PB12, floating (BKE, BKP, AOE,
                BIE: the break interrupt) */
      RCC_APB2ENR |= (1u << 14) | (1u << 11) | (1u << 3) | (1u << 2);
      receiver_and_cycle_counter_on();
      GPIOA_CRH_ = (GPIOA_CRH_ & ~0xFu) | 0xBu;
      GPIOB_CRH = (GPIOB_CRH & ~(0xFu << 16)) | (0x4u << 16);
      TIM1_ARR = 500 - 1;
      TIM1_CCMR1 = (6u << 4) | (1u << 3);
      TIM1_CCER = 1u;
      TIM1_CCR1 = 250;
      TIM1_RCR = 3;
      TIM1_EGR = 1;
      TIM1_SR = 0;
      TIM1_BDTR = (1u << 15) | (1u << 14) | (1u << 13) | (1u << 12);
      TIM1_DIER = 1u | (1u << 7);
      NVIC_ISER0 = (1u << 25) | (1u << 24);
      TIM1_CR1 = 1u;
      poll_for_a_byte();
      break;
    case 42: /* a loop masking and unmasking interrupts in every pass: the passes repeat */
      done = 1;
      __asm volatile("1: cpsid i\n cpsie i\n b 1b");
      break;
    case 43: /* IRQ1 (priority 0x40) pended: unmasked, under CPSID until CPSIE, under BASEPRI 0x40 until 0 */
      NVIC_IPR(1) = 0x40;
      NVIC_ISER0 = 1u << 1;
      NVIC_ISPR0 = 1u << 1;
      __asm volatile("dsb\n isb" ::: "memory");
      mask_counts[0] = order_count;
      __asm volatile("cpsid i" ::: "memory");
      NVIC_ISPR0 = 1u << 1;
      __asm volatile("dsb\n isb" ::: "memory");
      mask_counts[1] = order_count;
      __asm volatile("cpsie i\n isb" ::: "memory");
      mask_counts[2] = order_count;
      __asm volatile("msr basepri, %0\n isb" ::"r"(0x40u) : "memory");
      NVIC_ISPR0 = 1u << 1;
      __asm volatile("dsb\n isb" ::: "memory");
      mask_counts[3] = order_count;
      __asm volatile("msr basepri, %0\n isb" ::"r"(0u) : "memory");
      mask_counts[4] = order_count;
      break;
    default:
      break;
  }
  done = 1;
  for (;;) {
  }
}

void Reset_Handler(void) {
  uint32_t csr = RCC_CSR;
  ++boots;
  uint32_t* src = &_sidata;
  for (uint32_t* dst = &_sdata; dst < &_edata;) *dst++ = *src++;
  for (uint32_t* dst = &_sbss; dst < &_ebss;) *dst++ = 0;
  csr_at_boot = csr;
  main();
}
